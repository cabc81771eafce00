#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "util/fs.hpp"

namespace orven::platform {
namespace {

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    explicit SpawnAttributes(bool new_session) {
        posix_spawnattr_init(&attr);
        // The launcher ignores SIGPIPE and may block signals on its threads; the child must
        // start with the defaults.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        // A started game or opener lives on its own, not in the launcher's terminal session.
        if (new_session) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Null: input and output on the null device (errors still reach ours); Silent: all three.
enum class Output { Inherit, Null, Silent };

// Starts argv (argv[0] is the program; a bare name is searched on PATH). Gives 0 or an errno.
int start(pid_t& pid, const std::vector<std::string>& argv, FileActions& actions,
          bool new_session) {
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
    const std::vector<std::string> environment = started_program_environment();
    std::vector<char*> c_env;
    for (const auto& entry : environment) c_env.push_back(const_cast<char*>(entry.c_str()));
    c_env.push_back(nullptr);
    SpawnAttributes attributes(new_session);
    const bool search = argv[0].find('/') == std::string::npos;
    return search ? posix_spawnp(&pid, c_argv[0], &actions.fa, &attributes.attr, c_argv.data(),
                                 c_env.data())
                  : posix_spawn(&pid, c_argv[0], &actions.fa, &attributes.attr, c_argv.data(),
                                c_env.data());
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Never SIGCHLD = SIG_IGN: that would break every other waitpid in the program.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] { wait_for(pid); }).detach();
    } catch (const std::system_error&) {
        wait_for(pid);  // no thread to spare: wait here rather than leave a zombie
    }
}

Outcome start_detached(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir, Output output) {
    FileActions actions;
    if (output != Output::Inherit) {
        posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
    }
    if (output == Output::Silent)
        posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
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
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

Maybe<std::string> run_capture(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = start(pid, argv, actions, false);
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
