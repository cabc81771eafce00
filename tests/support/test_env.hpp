#pragma once
// Small portable helpers for tests: environment variables, temporary folders, and a private
// roaming application-data folder.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "platform/paths.hpp"

namespace orven::test {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A fresh, empty folder under the system's temporary folder.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("orven-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Points the roaming application-data folder at `dir` where the platform allows it (Linux:
// XDG_CONFIG_HOME) and gives the folder the program will really use. On Windows the known
// folder cannot be redirected: the wine prefix's own is used, and its suites run one at a time.
inline std::filesystem::path use_roaming_dir(const std::filesystem::path& dir) {
#ifndef _WIN32
    set_env("XDG_CONFIG_HOME", dir.string());
#endif
    auto roaming = platform::roaming_app_data_dir().value_or(dir);
    std::filesystem::remove_all(roaming / "OrvenLauncher");
    return roaming;
}

}  // namespace orven::test
