#include "platform/environment.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace orven::platform {
namespace {

std::mutex own_names_lock;
// Names this process set for itself, with what the user had before (nothing when unset).
std::map<std::string, std::optional<std::string>> own_names;

void remember_users_value(const std::string& name) {
    if (own_names.contains(name)) return;
    const char* before = ::getenv(name.c_str());
    own_names.emplace(name, before ? std::optional<std::string>(before) : std::nullopt);
}

}  // namespace

void set_environment(const std::string& name, const std::string& value) {
    std::lock_guard lock(own_names_lock);
    remember_users_value(name);
    // Unchanged, the list is left alone: a set from a later thread then races no reader.
    if (const char* now = ::getenv(name.c_str()); now != nullptr && value == now) return;
    ::setenv(name.c_str(), value.c_str(), 1);
}

void set_engine_environment(const std::string& name, const std::string& value) {
    std::lock_guard lock(own_names_lock);
    if (::getenv(name.c_str()) != nullptr) return;  // the user's own value stays, for everyone
    remember_users_value(name);
    ::setenv(name.c_str(), value.c_str(), 0);
}

std::vector<std::string> started_program_environment() {
    std::lock_guard lock(own_names_lock);
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::string name(
            *entry, equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
        if (!own_names.contains(name)) out.emplace_back(*entry);
    }
    for (const auto& [name, users] : own_names) {
        if (users) out.push_back(name + "=" + *users);
    }
    return out;
}

}  // namespace orven::platform
