#include "util/command.hpp"

#include <algorithm>

namespace orven {

const Json& Args::member(std::string_view key) const {
    if (call_.body_is_bytes) {
        fail(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (call_.body.is_object()) {
        const auto it = call_.body.find(std::string(key));
        if (it != call_.body.end()) {
            if (const auto fault = call_.faults.find(key); fault != call_.faults.end()) {
                fail(key, fault->second);
            }
            return *it;
        }
    }
    fail(key, "command " + call_.name + " missing required key " + std::string(key));
}

void Args::fail(std::string_view key, std::string_view reason) const {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + call_.name +
                        "`: " + std::string(reason));
}

std::map<std::string, std::string, std::less<>> argument_faults(
    const std::vector<RepeatedKey>& repeats, const std::vector<std::string>& under) {
    std::map<std::string, std::string, std::less<>> faults;
    for (const auto& r : repeats) {
        if (r.path.size() < under.size() ||
            !std::equal(under.begin(), under.end(), r.path.begin())) {
            continue;
        }
        // The first repeat inside an argument is its reason.
        const std::string& argument = r.path.size() == under.size() ? r.key : r.path[under.size()];
        faults.try_emplace(argument, "duplicate field `" + r.key + "`");
    }
    return faults;
}

void set_body_text(CommandCall& call, std::string_view text) {
    std::vector<RepeatedKey> repeats;
    call.body = parse_recording_repeats(text, repeats);
    call.body_is_bytes = false;
    call.faults = argument_faults(repeats);
}

}  // namespace orven
