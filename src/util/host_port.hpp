#pragma once
// "host:port" text cut into its two halves; what makes a valid host or port is the reader's.

#include <optional>
#include <string_view>

namespace orven {

struct HostPortText {
    std::string_view host;                 // without the brackets of "[v6]"
    std::optional<std::string_view> port;  // what follows the colon; nothing without one
    bool bracketed = false;                // the host was written as "[…]"
};

// "[host]" or "[host]:port": the host inside the brackets. Otherwise the text is cut at its
// last colon ("host:port"), or is a host alone. Nothing for a "[" that is never closed, or
// for text after the "]" that is not ":port".
std::optional<HostPortText> split_host_port(std::string_view text);

}  // namespace orven
