/*
 * Starts children through posix_spawn, using owning wrappers for the attribute and file-action
 * objects, reaps them with waitpid, and searches PATH for a program. start builds null-terminated
 * C vectors that point into the caller's strings. It adds a close-above-2 action to the caller's
 * FileActions. It uses posix_spawnp only for a bare name.
 */
#include "platform/linux/spawn.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/environment.hpp"

namespace orven::platform::linux_spawn {
namespace {

// Owns one posix_spawnattr_t. Copying is deleted because a copy would destroy the same object
// twice.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    explicit SpawnAttributes(bool new_session) {
        posix_spawnattr_init(&attr);
        // The launcher ignores SIGPIPE and may block signals on its threads; the child must
        // start with the defaults.
        sigset_t none, defaults;
        sigemptyset(&none);
        // A full set asks for every signal to be reset to its default disposition in the child.
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // POSIX_SPAWN_SETSID makes the child the leader of a new session with no controlling
        // terminal.
        if (new_session) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

int start(pid_t& pid, const std::vector<std::string>& argv, FileActions& actions, bool new_session,
          const std::vector<std::string>* environment) {
    // An empty program name fails like a missing file, before anything is spawned.
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> c_argv;
    for (const auto& arg : argv) {
        // A C argument vector would silently cut the text here.
        if (arg.find('\0') != std::string::npos) return EINVAL;
        c_argv.push_back(const_cast<char*>(arg.c_str()));
    }
    c_argv.push_back(nullptr);
    // Nothing but the standard streams reaches the child, whoever opened what.
    posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
    // The inherited environment is computed only when no environment is given.
    const std::vector<std::string> inherited =
        environment != nullptr ? std::vector<std::string>() : started_program_environment();
    const std::vector<std::string>& env = environment != nullptr ? *environment : inherited;
    std::vector<char*> c_env;
    for (const auto& entry : env) c_env.push_back(const_cast<char*>(entry.c_str()));
    c_env.push_back(nullptr);
    SpawnAttributes attributes(new_session);
    // A name containing any slash, such as "./x", is run as a path; a name like "ping" is searched
    // on PATH by posix_spawnp.
    const bool search = argv[0].find('/') == std::string::npos;
    return search ? posix_spawnp(&pid, c_argv[0], &actions.fa, &attributes.attr, c_argv.data(),
                                 c_env.data())
                  : posix_spawn(&pid, c_argv[0], &actions.fa, &attributes.attr, c_argv.data(),
                                c_env.data());
}

int wait_for(pid_t pid) {
    int status = 0;
    // Any error other than EINTR, such as no such child, ends the loop with status still 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int exit_code(int status) {
    // For example, a child killed by signal 9 gives 137, and a normal exit with 3 gives 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::filesystem::path> find_on_path(
    std::string_view name,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>&
        accept) {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated as empty, so nothing is searched.
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // For example, "/usr/bin::bin:/opt" tries /usr/bin and /opt and skips the empty and the
        // relative entries; a trailing colon just ends the loop.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.starts_with('/')) continue;
        if (auto found = accept(std::filesystem::path(dir) / name)) return found;
    }
    return std::nullopt;
}

}  // namespace orven::platform::linux_spawn
