/*
 * Cuts host-and-port text into views of its two halves without judging either.
 */
#include "util/host_port.hpp"

namespace orven {

std::optional<HostPortText> split_host_port(std::string_view text) {
    // The halves are views into `text` and are valid only while it lives.
    HostPortText out;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = text.substr(1, close - 1);
        out.bracketed = true;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return out;
        if (!rest.starts_with(':')) return std::nullopt;
        out.port = rest.substr(1);
        return out;
    }
    // At the last colon: "a:b:c" gives host "a:b" and port "c", and "host:" gives an empty port,
    // which differs from having none.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        out.host = text;
        return out;
    }
    out.host = text.substr(0, colon);
    out.port = text.substr(colon + 1);
    return out;
}

}  // namespace orven
