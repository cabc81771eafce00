#pragma once
// The messages the page bridge posts. Each carries the per-start token that only the bridge of
// the local page holds; a message without it, or with another, is nothing.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orven {

// A call: {"token", "cmd", "args"}. A key repeated inside an argument makes that argument fail
// when the command reads it; a repeated member of the message itself refuses the message.
struct BridgeCall {
    std::string cmd;
    Json args = Json::object();
    std::map<std::string, std::string, std::less<>> faults;
};
std::optional<BridgeCall> bridge_call(std::string_view text, std::string_view token);

// A window request: {"token", "request"}, the request "drag" or "toggle-maximize".
std::optional<std::string> window_request(std::string_view text, std::string_view token);

}  // namespace orven
