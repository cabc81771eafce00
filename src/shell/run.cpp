#include <cstdio>
#include <string>
#include <string_view>

#include "lib.hpp"
#include "shell/shell.hpp"
#include "util/version.hpp"

namespace orven {

int run(int argc, char** argv) {
    // Asked of a new program before it replaces the old one: it starts here, and is this version.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%s\n", std::string(app_version()).c_str());
        return 0;
    }
    if (hand_over_to_running_window()) return 0;
    auto state = start_backend();
    return run_shell(*state, argc, argv);
}

}  // namespace orven
