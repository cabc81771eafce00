#include "lib.hpp"
#include "shell/shell.hpp"

namespace orven {

int run(int argc, char** argv) {
    auto state = start_backend();
    return run_shell(*state, argc, argv);
}

}  // namespace orven
