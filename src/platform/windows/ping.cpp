#include "platform/ping.hpp"

namespace orven::platform {

// A bare name: run_capture takes it from the system's own System32 folder, wherever Windows is.
std::vector<std::string> ping_command(const std::string& host) {
    return {"ping", "-n", "1", "-w", "2000", host};
}

}  // namespace orven::platform
