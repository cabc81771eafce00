#pragma once
// The system ping command line: one echo request, a 2 s wait for its reply.

#include <string>
#include <vector>

namespace orven::platform {

// Windows: System32's ping.exe -n 1 -w 2000 HOST; Linux: ping -c 1 -W 2 -- HOST (there -n and
// -w mean something else).
std::vector<std::string> ping_command(const std::string& host);

}  // namespace orven::platform
