#include "platform/installer.hpp"

#include <cstdio>
#include <cstdlib>

namespace orven::platform {

void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // No destructors: worker threads and the window may still be running.
    std::_Exit(code);
}

}  // namespace orven::platform
