#pragma once
// One blocking HTTP GET: libcurl on Linux, WinHTTP on Windows.

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orven::platform {

struct HttpResult {
    bool ok = false;      // a reply arrived (of any status)
    long status = 0;
    std::string body;
    std::string error;    // why no reply arrived
};

// The time-out covers the whole exchange. A body longer than max_body ends the exchange as a
// failure (a remote reply never fills memory).
HttpResult http_get(const std::string& url,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::chrono::milliseconds timeout,
                    std::size_t max_body = std::numeric_limits<std::size_t>::max());

}  // namespace orven::platform
