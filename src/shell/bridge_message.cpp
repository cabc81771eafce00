/*
 * Parses the bridge's JSON messages and accepts one only when it is an object whose "token" string
 * equals this start's token. bridge_call then reads the command and its arguments, and
 * window_request accepts only the two named window actions. Both share the same token check and
 * the same refusal of repeats at the message level.
 */
#include "shell/bridge_message.hpp"

#include <vector>

#include "util/command.hpp"

namespace orven {
namespace {

// The message as an object that carries this start's token, with its repeated keys.
std::optional<Json> tokened(std::string_view text, std::string_view token,
                            std::vector<RepeatedKey>& repeats) {
    Json message;
    try {
        message = parse_recording_repeats(text, repeats);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    // Any repeat recorded with an empty path refuses the whole message; the other repeats are kept
    // for argument_faults.
    for (const auto& r : repeats) {
        if (r.path.empty()) return std::nullopt;
    }
    if (!message.is_object()) return std::nullopt;
    const auto given = message.find("token");
    // An empty expected token refuses every message, even one carrying an empty token.
    if (given == message.end() || !given->is_string() || token.empty() ||
        given->get_ref<const std::string&>() != token) {
        return std::nullopt;
    }
    return message;
}

}  // namespace

std::optional<BridgeCall> bridge_call(std::string_view text, std::string_view token) {
    std::vector<RepeatedKey> repeats;
    auto message = tokened(text, token, repeats);
    if (!message) return std::nullopt;
    const auto cmd = message->find("cmd");
    if (cmd == message->end() || !cmd->is_string()) return std::nullopt;
    BridgeCall call;
    call.cmd = cmd->get<std::string>();
    // Without "args" the call keeps its default empty object.
    if (const auto args = message->find("args"); args != message->end()) {
        call.args = std::move(*args);
    }
    // Only repeats under "args" become faults, keyed per argument, so a command fails just when it
    // reads an affected argument.
    call.faults = argument_faults(repeats, {"args"});
    return call;
}

std::optional<std::string> window_request(std::string_view text, std::string_view token) {
    std::vector<RepeatedKey> repeats;
    const auto message = tokened(text, token, repeats);
    if (!message) return std::nullopt;
    const auto request = message->find("request");
    if (request == message->end() || !request->is_string()) return std::nullopt;
    const std::string value = request->get<std::string>();
    // Any other request string, even a valid one for another purpose, gives nothing.
    if (value != "drag" && value != "toggle-maximize") return std::nullopt;
    return value;
}

}  // namespace orven
