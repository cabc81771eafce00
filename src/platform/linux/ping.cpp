/*
 * Builds the argv for one ping of `host` that waits at most two seconds.
 */
#include "platform/ping.hpp"

namespace orven::platform {

std::vector<std::string> ping_command(const std::string& host) {
    return {"ping", "-c", "1", "-W", "2", "--", host};
}

}  // namespace orven::platform
