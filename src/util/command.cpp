/*
 * Checks a command's argument reads against the keys and kinds its row declares, fetches argument
 * values from the call body, and records which arguments held duplicate keys. Args::require throws
 * std::logic_error when the command's code and its row disagree. Args::member throws ArgumentError
 * through Args::fail for bad input from the page. set_body_text parses the body and rebuilds the
 * faults that member consults.
 */
#include "util/command.hpp"

#include <algorithm>
#include <stdexcept>

namespace orven {

// These names appear in require's messages. "?" covers a value outside the listed enumerators.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "text";
        case Kind::U16:
            return "u16";
        case Kind::U32:
            return "u32";
        case Kind::Bool:
            return "boolean";
        case Kind::TextList:
            return "text[]";
        case Kind::Any:
            return "any";
        case Kind::Settings:
            return "Settings";
        case Kind::ModInfoList:
            return "ModInfo[]";
        case Kind::ServerQueryList:
            return "ServerQuery[]";
    }
    return "?";
}

// A mismatch here lies between the command's own code and its row, not in the page's input, so it
// is a std::logic_error rather than an ArgumentError.
void Args::require(std::string_view key, Kind kind) const {
    const auto it = std::find_if(params_.begin(), params_.end(),
                                 [key](const Param& p) { return p.key == key; });
    if (it == params_.end()) {
        throw std::logic_error("command " + call_.name + " reads key " + std::string(key) +
                               ", which its row does not declare");
    }
    if (it->kind != kind) {
        throw std::logic_error("command " + call_.name + " reads key " + std::string(key) + " as " +
                               std::string(kind_name(kind)) + ", its row declares " +
                               std::string(kind_name(it->kind)));
    }
}

// A bytes payload has no keys. A non-object body, or a body without the key, gives "missing
// required key". A present key with a recorded fault is refused even though it has a value: for a
// body {"a":1,"a":2}, member("a") fails with "duplicate field `a`".
const Json& Args::member(std::string_view key) const {
    if (call_.body_is_bytes) {
        fail(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (call_.body.is_object()) {
        const auto it = call_.body.find(std::string(key));
        if (it != call_.body.end()) {
            // The std::less<> comparator lets the map be searched with the string_view key without
            // building a string.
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

// Only repeats whose path starts with `under` count. The fault goes on the next path step below
// `under`, or on the key itself when the repeat sits at that level. With `under` empty, a repeat
// of "x" at path ["settings","inner"] marks "settings".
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
        // try_emplace keeps the first reason recorded for an argument.
        faults.try_emplace(argument, "duplicate field `" + r.key + "`");
    }
    return faults;
}

// Replaces the body, the bytes flag and the faults together, so no fault from an earlier body
// carries over.
void set_body_text(CommandCall& call, std::string_view text) {
    std::vector<RepeatedKey> repeats;
    call.body = parse_recording_repeats(text, repeats);
    call.body_is_bytes = false;
    call.faults = argument_faults(repeats);
}

}  // namespace orven
