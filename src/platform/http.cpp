/*
 * Turns the platform fetch into an Outcome plus a reply, and holds two pure helpers: the stall
 * failure text and the strict Content-Length parser.
 */
#include "platform/http.hpp"

#include <charconv>

#include "platform/http_fetch.hpp"

namespace orven::platform {

Outcome http_get(const HttpRequest& request, HttpReply& reply) {
    HttpFetched fetched = http_fetch(request);
    // Assigning through the base copies only the HttpReply members, so fetched.ok and
    // fetched.error are still intact for the next line.
    reply = std::move(fetched);  // the reply's part
    return fetched.ok ? Outcome::done() : Outcome::failed(fetched.error);
}

std::string stall_error(std::chrono::milliseconds stall) {
    // Seconds are rounded up, so a 1500 ms stall reads "nothing arrived for 2 s".
    return "nothing arrived for " + std::to_string((stall.count() + 999) / 1000) + " s";
}

Maybe<std::uint64_t> plain_decimal_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n'))
        value.remove_suffix(1);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return {};
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Only digits reach here, but from_chars still rejects a run of digits that overflows 64 bits.
    if (ec != std::errc() || end != value.data() + value.size()) return {};
    return length;
}

}  // namespace orven::platform
