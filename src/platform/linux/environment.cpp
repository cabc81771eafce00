#include "platform/environment.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace orven::platform {
namespace {

std::mutex engine_names_lock;
std::vector<std::string> engine_names;

}  // namespace

void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void set_engine_environment(const std::string& name, const std::string& value) {
    std::lock_guard lock(engine_names_lock);
    if (::getenv(name.c_str()) != nullptr) return;  // the user's own value stays, for everyone
    ::setenv(name.c_str(), value.c_str(), 0);
    engine_names.push_back(name + "=");
}

std::vector<std::string> started_program_environment() {
    std::lock_guard lock(engine_names_lock);
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool ours = false;
        for (const auto& prefix : engine_names) {
            ours = ours || std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0;
        }
        if (!ours) out.emplace_back(*entry);
    }
    return out;
}

}  // namespace orven::platform
