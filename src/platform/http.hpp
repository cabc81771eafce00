#pragma once
// One blocking HTTP GET: libcurl on Linux, WinHTTP on Windows. Only http and https, also
// through redirects; TLS peers are verified against the system's trust store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    HttpHeaders headers;
    std::string user_agent;                // empty: the layer's own
    std::chrono::milliseconds timeout{0};  // one deadline for the whole exchange; 0: none
    // A longer body, or a Content-Length above this, ends the exchange as a failure (a remote
    // reply never fills memory).
    std::size_t max_body = std::numeric_limits<std::size_t>::max();
    // Each non-empty piece of the final answer's body as it arrives, with that answer's status
    // and its Content-Length when the header is a plain decimal number.
    std::function<void(std::string_view piece, long status,
                       const std::optional<std::uint64_t>& content_length)>
        on_piece;
    // No byte of the answer for this long ends the exchange as a failure; 0: no such limit.
    std::chrono::milliseconds stall{0};
};

// What came back. On a failure only the two flags tell anything: the body is empty.
struct HttpReply {
    long status = 0;  // any status: a reply of 404 is a reply
    std::optional<std::uint64_t> content_length;
    std::string body;
    bool too_large = false;  // the failure was the body cap
    bool stalled = false;    // the failure was the stall limit
};

// Done when a reply arrived (of any status), else why none did.
Outcome http_get(const HttpRequest& request, HttpReply& reply);

inline Outcome http_get(const std::string& url, const HttpHeaders& headers,
                        std::chrono::milliseconds timeout, HttpReply& reply,
                        std::size_t max_body = std::numeric_limits<std::size_t>::max()) {
    return http_get(HttpRequest{url, headers, {}, timeout, max_body, {}}, reply);
}

// The failure text of a stalled exchange: "nothing arrived for 30 s".
std::string stall_error(std::chrono::milliseconds stall);

// The Content-Length header's value when it is a plain decimal number: "+5", "5 bytes" or an
// overflowing number is no length at all.
Maybe<std::uint64_t> plain_decimal_length(std::string_view value);

}  // namespace orven::platform
