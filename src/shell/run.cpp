#include "lib.hpp"
#include "shell/shell.hpp"

namespace orven {

int run(int argc, char** argv) {
    if (hand_over_to_running_window()) return 0;
    auto state = start_backend();
    return run_shell(*state, argc, argv);
}

}  // namespace orven
