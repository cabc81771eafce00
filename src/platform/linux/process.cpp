/*
 * Starts child programs through linux_spawn::start, either detached or with their output captured.
 * Detached starts run in a new session with the chosen standard streams sent to /dev/null. A
 * detached child is reaped by a background thread, so it leaves no zombie. run_capture instead
 * reads the child's standard output through a pipe until end of file and then waits for it; it is
 * the only call here that waits for the child.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/spawn.hpp"
#include "platform/text.hpp"
#include "util/fs.hpp"

namespace orven::platform {
namespace {

using linux_spawn::FileActions;
using linux_spawn::start;
using linux_spawn::wait_for;

// Null: input and output on the null device (errors still reach ours); Silent: all three.
enum class Output { Inherit, Null, Silent };

// Never SIGCHLD = SIG_IGN: that would break every other waitpid in the program.
void reap_later(pid_t pid) {
    try {
        // The detached thread holds only the pid, and wait_for blocks until that child ends.
        std::thread([pid] { wait_for(pid); }).detach();
    } catch (const std::system_error&) {
        wait_for(pid);  // no thread to spare: wait here rather than leave a zombie
    }
}

Outcome start_detached(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir, Output output) {
    FileActions actions;
    // The open actions replace descriptors 0 and 1 in the child before it runs the program.
    if (output != Output::Inherit) {
        posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
    }
    if (output == Output::Silent)
        posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
    // The _np chdir happens in the child only, so the launcher's own working folder is untouched.
    if (!working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions.fa, working_dir.c_str());
    pid_t pid = 0;
    if (const int err = start(pid, argv, actions, true); err != 0) {
        return Outcome::failed(std::system_category().message(err));
    }
    reap_later(pid);
    return Outcome::done();
}

std::vector<std::string> program_and(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) {
    // argv[0] is the full program path, so start runs it without a PATH search whenever that path
    // contains a slash.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

Maybe<std::string> run_capture(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // O_CLOEXEC is set on both ends. The dup2 below gives the child a copy at descriptor 1 without
    // the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = start(pid, argv, actions, false);
    // The parent drops its write end right after the start; if it stayed open, read would never
    // see end of file.
    close(pipe_fds[1]);
    if (err != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fds[0]);
    // The child is reaped only after the pipe is drained, so a child blocked on a full pipe cannot
    // deadlock the wait. Its exit status is not used.
    wait_for(pid);
    return utf8_lossy(bytes);
}

Outcome spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir) {
    return start_detached(program_and(program, args), working_dir, Output::Inherit);
}

Outcome spawn_detached_quiet(const std::filesystem::path& program,
                             const std::vector<std::string>& args) {
    return start_detached(program_and(program, args), {}, Output::Silent);
}

Outcome open_with_system(const std::string& target) {
    // The handler's chatter must not mix with the launcher's own lines on standard output.
    return start_detached({"xdg-open", target}, {}, Output::Null);
}

}  // namespace orven::platform
