#pragma once
// How every child of the launcher starts on Linux: an argument vector, the three standard
// descriptors only, an empty signal mask and default dispositions; and where a program named on
// PATH is found. Shared by the process, installer and game-start halves.

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven::platform::linux_spawn {

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// Starts argv (argv[0] is the program; a bare name is searched on PATH) with `actions` and then
// every descriptor above 2 closed. `environment` null: what started programs get
// (started_program_environment). A new session keeps the child out of the launcher's
// terminal session and its end. Gives 0 or an errno.
int start(pid_t& pid, const std::vector<std::string>& argv, FileActions& actions, bool new_session,
          const std::vector<std::string>* environment = nullptr);

// The child's wait status, through EINTR.
int wait_for(pid_t pid);

// The exit code of a wait status; 128 + the signal's number for a killed child.
int exit_code(int status);

// The first `name` in an absolute PATH entry that `accept` takes (it answers the path to use).
// An empty or relative entry names a folder of wherever the program was started from, and is
// never searched.
std::optional<std::filesystem::path> find_on_path(
    std::string_view name,
    const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>&
        accept);

}  // namespace orven::platform::linux_spawn
