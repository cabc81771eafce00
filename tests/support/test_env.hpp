#pragma once
// Small portable helpers for tests: environment variables, temporary folders, and a private
// roaming application-data folder.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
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

// A fresh, empty folder under the system's temporary folder (POSIX: made exclusively, for its
// owner only).
inline std::filesystem::path make_temp_dir(const std::string& tag) {
#ifndef _WIN32
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("orven-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
#else
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("orven-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
#endif
}

// Gives the test its own settings folder under `dir`: HOME, XDG_CONFIG_HOME (and on Linux
// APPDATA) name it, and gives the folder the program will really use, with no OrvenLauncher
// folder in it. Windows' known folder follows none of these (and APPDATA must keep naming it
// for the suites that compare the two): there the program uses the profile's own, and
// the helper goes on only in a scratch profile (scripts/test-windows runs the suites in a wine
// prefix of the build and says so with ORVEN_SCRATCH_PROFILE); in a real one it refuses, so a
// test never removes the user's own settings. Those suites run one at a time.
inline std::filesystem::path use_roaming_dir(const std::filesystem::path& dir) {
    set_env("HOME", dir.string());
    set_env("XDG_CONFIG_HOME", dir.string());
#ifndef _WIN32
    set_env("APPDATA", dir.string());
#else
    const char* scratch = std::getenv("ORVEN_SCRATCH_PROFILE");
    if (scratch == nullptr || std::string(scratch) != "1") {
        throw std::runtime_error(
            "the settings folder of this Windows profile is the user's own; run the suite in a "
            "scratch profile (scripts/test-windows)");
    }
#endif
    auto roaming = platform::roaming_app_data_dir().value_or(dir);
    std::filesystem::remove_all(roaming / "OrvenLauncher");
    return roaming;
}

// A test's own settings folder for as long as it lives (a fixture's member).
class SettingsFolder {
  public:
    explicit SettingsFolder(const std::string& tag)
        : temp_(make_temp_dir(tag)), roaming_(use_roaming_dir(temp_)) {}
    ~SettingsFolder() {
        std::error_code ec;
        std::filesystem::remove_all(roaming_ / "OrvenLauncher", ec);
        std::filesystem::remove_all(temp_, ec);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    // A scratch folder of the test's, holding the settings folder's parent where the platform
    // lets the parent move.
    const std::filesystem::path& temp() const { return temp_; }
    // The folder that holds OrvenLauncher.
    const std::filesystem::path& roaming() const { return roaming_; }

  private:
    std::filesystem::path temp_;
    std::filesystem::path roaming_;
};

}  // namespace orven::test
