#include "platform/ping.hpp"

namespace orven::platform {

std::vector<std::string> ping_command(const std::string& host) {
    return {"C:\\Windows\\System32\\ping.exe", "-n", "1", "-w", "2000", host};
}

}  // namespace orven::platform
