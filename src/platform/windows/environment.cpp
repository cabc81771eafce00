/*
 * Sets process environment variables from UTF-8 names and values, writing both the C runtime's
 * copy and the process block. Engine variables are recorded under a lock so that
 * forget_engine_environment removes exactly those it set; set_environment writes unconditionally
 * and records nothing.
 */
#include "platform/environment.hpp"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "util/fs.hpp"

namespace orven::platform {
namespace {

std::mutex engine_names_lock;
std::vector<std::wstring> engine_names;

void put(const std::wstring& name, const wchar_t* value) {
    // Both the C runtime's copy (getenv) and the process block (children, loaded libraries).
    _wputenv_s(name.c_str(), value != nullptr ? value : L"");
    SetEnvironmentVariableW(name.c_str(), value);
}

}  // namespace

void set_engine_environment(const std::string& name, const std::string& value) {
    const std::wstring wide_name = utf8_path(name).wstring();
    std::lock_guard lock(engine_names_lock);
    // A variable already present is left alone and not recorded, so forgetting never removes a
    // value set elsewhere.
    if (GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0) != 0) return;  // the user's own
    put(wide_name, utf8_path(value).wstring().c_str());
    engine_names.push_back(wide_name);
}

void forget_engine_environment() {
    std::lock_guard lock(engine_names_lock);
    for (const auto& name : engine_names) put(name, nullptr);
    engine_names.clear();
}

void set_environment(const std::string& name, const std::string& value) {
    put(utf8_path(name).wstring(), utf8_path(value).wstring().c_str());
}

}  // namespace orven::platform
