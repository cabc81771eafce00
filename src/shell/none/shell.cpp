/*
 * Windowless build: never hands over to a running window, and every start fails with status 1.
 */
#include "shell/shell.hpp"

#include "util/log.hpp"

namespace orven {

bool hand_over_to_running_window() {
    return false;
}

int run_shell(AppState&, int, char**) {
    log_error("error while running application: this build has no window");
    return 1;
}

}  // namespace orven
