#include "util/command.hpp"

namespace orven {

const Json& Args::member(std::string_view key) const {
    if (call_.body_is_bytes) {
        fail(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (call_.body.is_object()) {
        const auto it = call_.body.find(std::string(key));
        if (it != call_.body.end()) return *it;
    }
    fail(key, "command " + call_.name + " missing required key " + std::string(key));
}

void Args::fail(std::string_view key, std::string_view reason) const {
    throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + call_.name +
                        "`: " + std::string(reason));
}

}  // namespace orven
