#include "platform/installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/replace_file.hpp"

extern char** environ;

namespace orven::platform {

Maybe<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                              std::string_view prefix) {
    // mkdtemp creates the folder exclusively with mode 0700.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string reason(int error) {
    return std::strerror(error);
}

}  // namespace

Outcome write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Outcome::failed(reason(errno));
    bool ok = write_all(fd, bytes);
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? Outcome::done() : Outcome::failed(reason(error));
}

namespace {

class PosixHeldFile : public HeldFile {
  public:
    explicit PosixHeldFile(int fd) : fd_(fd) {}
    ~PosixHeldFile() override { close(fd_); }
    PosixHeldFile(const PosixHeldFile&) = delete;
    PosixHeldFile& operator=(const PosixHeldFile&) = delete;

  private:
    int fd_;
};

}  // namespace

// Linux knows no share modes: the file is only held open, in the user's own private folder.
std::unique_ptr<HeldFile> write_held_file(const std::filesystem::path& path,
                                          std::string_view bytes) {
    if (!write_new_file(path, bytes).ok()) return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string read_back;
    char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) read_back.append(buffer, n);
    if (read_back != bytes) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixHeldFile>(fd);
}

Outcome program_file_replaceable(const std::filesystem::path& program) {
    struct stat old {};
    if (stat(program.c_str(), &old) != 0)
        return Outcome::failed("the program file " + program.string() +
                               " cannot be read: " + reason(errno));
    const std::filesystem::path dir = program.parent_path();
    if (access(dir.c_str(), W_OK) != 0)
        return Outcome::failed("the folder " + dir.string() + " is not writable by this user");
    return Outcome::done();
}

bool on_read_only_file_system(const std::filesystem::path& path) {
    struct statvfs fs {};
    return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

Maybe<std::filesystem::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;  // the current folder is never searched
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Maybe<ChildExit> run_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    // Only the end is kept: that is where a package manager says what went wrong.
    constexpr std::size_t kKept = 16 * 1024;
    ChildExit result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (result.output.size() > 2 * kKept) result.output.erase(0, result.output.size() - kKept);
    }
    close(out[0]);
    if (result.output.size() > kKept) result.output.erase(0, result.output.size() - kKept);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Outcome replace_program_file(const std::filesystem::path& program, std::string_view bytes) {
    struct stat old {};
    if (stat(program.c_str(), &old) != 0)
        return Outcome::failed("the program file " + program.string() +
                               " cannot be read: " + reason(errno));
    const std::filesystem::path dir = program.parent_path();
    // Asked first so that the answer names the real cause, not a failed temporary file.
    if (auto replaceable = program_file_replaceable(program); !replaceable.ok()) return replaceable;
    std::filesystem::path temp;
    int fd = -1;
    // A name left by a process that ended mid-write is passed over.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = temp_sibling(program);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Outcome::failed("cannot write in " + dir.string() + ": " + reason(errno));
    bool ok = write_all(fd, bytes);
    int error = errno;
    // The mode of the old file, whatever the umask says.
    if (ok && (fchmod(fd, old.st_mode & 07777) != 0 || fsync(fd) != 0)) {
        ok = false;
        error = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temp.c_str(), program.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        return Outcome::failed("cannot write the new program beside " + program.string() + ": " +
                               reason(error));
    }
    // The rename itself on disk, so a crash right after cannot bring the old file back.
    if (const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        fsync(d);
        close(d);
    }
    return Outcome::done();
}

Outcome shell_open_program(const std::filesystem::path&, const std::string&) {
    // The installers are Windows programs: there is nothing here that could run one.
    return Outcome::failed("Windows installers cannot be started on this system");
}

std::filesystem::path msiexec_path() {
    return "msiexec.exe";
}

}  // namespace orven::platform
