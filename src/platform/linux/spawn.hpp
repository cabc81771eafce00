#pragma once
// How every child of the launcher starts on Linux: an argument vector, the three standard
// descriptors only, an empty signal mask and default dispositions. Shared by the process and
// installer halves.

#include <spawn.h>
#include <sys/types.h>

#include <string>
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

}  // namespace orven::platform::linux_spawn
