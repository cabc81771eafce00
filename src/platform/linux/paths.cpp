/*
 * Finds per-user folders following the XDG base-directory variables, finds the running executable
 * through /proc, and turns off SIGPIPE's default termination. xdg_dir serves both folder lookups:
 * it falls back from the variable to a folder under HOME, and from HOME to the password database.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace orven::platform {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else `fallback` in the home.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
    // A relative or empty value is ignored, as the XDG rules require.
    if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        const passwd* pw = getpwuid(getuid());
        if (pw == nullptr || pw->pw_dir == nullptr) return std::nullopt;
        home = pw->pw_dir;
    }
    return std::filesystem::path(home) / fallback;
}

}  // namespace

Maybe<std::filesystem::path> roaming_app_data_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

Maybe<std::filesystem::path> local_state_dir() {
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}

Maybe<std::filesystem::path> executable_path() {
    std::error_code ec;
    // /proc/self/exe is a symlink to the running program's file.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

void ignore_broken_pipe() {
    // From then on, a write to a closed pipe or socket fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace orven::platform
