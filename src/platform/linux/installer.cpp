/*
 * Provides the Linux file and process steps used to install and replace program files: private
 * folders, capped reads, exclusive 0600 file creation, checks that a program is replaceable or
 * owned by root, and running child programs with logged or bounded output. replace_program_file
 * writes a temporary sibling, syncs it, lets an optional accept check inspect it and then renames
 * it over the program.
 */
#include "platform/installer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/spawn.hpp"
#include "platform/replace_file.hpp"

namespace orven::platform {

// Exists also covers a name that is a file or symlink, not a folder.
NewDir create_private_dir(const std::filesystem::path& dir) {
    // mkdir never takes an existing name, and the umask can only take bits away from 0700.
    if (mkdir(dir.c_str(), 0700) == 0) return NewDir::Made;
    return errno == EEXIST ? NewDir::Exists : NewDir::Failed;
}

namespace {

// Retries on EINTR and resumes after short writes; a zero-byte write counts as failure, so the
// loop cannot spin. errno is left for the caller.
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

Maybe<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // O_NOFOLLOW refuses a final symlink and O_NONBLOCK keeps open from hanging on a FIFO; the
    // fstat below then rejects anything that is not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    // The size is checked both here and while reading: a 10-byte file with max_bytes 8 fails here,
    // and a 6-byte file that grows past 8 during the read fails in the loop.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= max_bytes;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Grown while read: still never more than asked.
        if (bytes.size() > max_bytes) ok = false;
    }
    close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

Outcome write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_CREAT with O_EXCL fails on any existing name, a symlink included, so no existing file is
    // ever written through.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Outcome::failed(reason(errno));
    bool ok = write_all(fd, bytes);
    // errno is saved before close can change it; a close error counts only when the writes
    // succeeded, so the first failure's text is the one reported.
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
    // The file is read back through a new descriptor, and that descriptor is kept only when the
    // content equals what was written.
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
    // The replacement renames inside this folder, so what matters is write access to the folder,
    // not to the file.
    if (access(dir.c_str(), W_OK) != 0)
        return Outcome::failed("the folder " + dir.string() + " is not writable by this user");
    return Outcome::done();
}

bool on_read_only_file_system(const std::filesystem::path& path) {
    struct statvfs fs {};
    return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// Accepts the canonical path only when the file is executable and the file and every folder up to
// / are owned by root with no group or other write bit, except on sticky folders. For
// /usr/bin/tool, the checks cover /usr/bin, /usr and /.
Maybe<std::filesystem::path> root_owned_program(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & 022) != 0 || (st.st_mode & 0111) == 0)
        return std::nullopt;
    for (auto dir = real.parent_path();; dir = dir.parent_path()) {
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0)
            return std::nullopt;
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) return std::nullopt;
        // / is its own parent, so the walk stops after / has been checked.
        if (dir == dir.parent_path()) break;
    }
    return real;
}

Maybe<std::filesystem::path> find_root_owned_program(std::string_view name) {
    return linux_spawn::find_on_path(name, root_owned_program);
}

Maybe<int> run_and_wait(const std::vector<std::string>& argv, const std::filesystem::path& output,
                        const std::vector<std::string>* environment) {
    // A bare name is refused; the program must be given as a path.
    if (argv.empty() || argv[0].find('/') == std::string::npos) return std::nullopt;
    linux_spawn::FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    if (!output.empty()) {
        // Opened here, as this user, so the child (root, perhaps) never opens a path of ours.
        const int fd =
            open(output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::nullopt;
        posix_spawn_file_actions_adddup2(&actions.fa, fd, 1);
        posix_spawn_file_actions_adddup2(&actions.fa, fd, 2);
        pid_t pid = -1;
        const int spawned = linux_spawn::start(pid, argv, actions, true, environment);
        // The parent's copy is closed after the spawn either way; the child keeps its duplicates
        // on 1 and 2.
        close(fd);
        if (spawned != 0) return std::nullopt;
        return linux_spawn::exit_code(linux_spawn::wait_for(pid));
    }
    pid_t pid = -1;
    if (linux_spawn::start(pid, argv, actions, true, environment) != 0) return std::nullopt;
    return linux_spawn::exit_code(linux_spawn::wait_for(pid));
}

// Keeps at most 4096 bytes of stdout and sends stderr to /dev/null; past the deadline the child is
// killed, and the status is given as 128 + SIGKILL (137), as a shell reports it.
Maybe<ChildExit> run_bounded(const std::vector<std::string>& argv,
                             std::chrono::milliseconds deadline) {
    if (argv.empty() || argv[0].find('/') == std::string::npos) return std::nullopt;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    linux_spawn::FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, out[1], 1);
    posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = linux_spawn::start(pid, argv, actions, true);
    // Closing the write end here lets read see end of file once the child side closes its copy.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    constexpr std::size_t kKept = 4096;
    ChildExit result;
    const auto until = std::chrono::steady_clock::now() + deadline;
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Waits at most a second each round, so the deadline is checked again even while no output
        // comes.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output past kKept is read and dropped instead of being left in the pipe, so a talkative
        // child never blocks on a full pipe.
        const std::size_t room = kKept - std::min(kKept, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    close(out[0]);
    const int status = linux_spawn::wait_for(pid);
    result.status = killed ? 128 + SIGKILL : linux_spawn::exit_code(status);
    return result;
}

Outcome replace_program_file(const std::filesystem::path& program, std::string_view bytes,
                             const std::function<Outcome(const std::filesystem::path&)>& accept) {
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
    if (!ok) {
        unlink(temp.c_str());
        return Outcome::failed("cannot write the new program beside " + program.string() + ": " +
                               reason(error));
    }
    if (accept) {
        if (auto accepted = accept(temp); !accepted.ok()) {
            unlink(temp.c_str());
            return accepted;
        }
    }
    // The rename swaps the file in one step within the same folder: readers see either the old
    // program or the new one, never a partial file.
    if (rename(temp.c_str(), program.c_str()) != 0) {
        error = errno;
        unlink(temp.c_str());
        return Outcome::failed("cannot put the new program in place of " + program.string() + ": " +
                               reason(error));
    }
    // The rename itself on disk, so a crash right after cannot bring the old file back.
    if (const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        fsync(d);
        close(d);
    }
    return Outcome::done();
}

// Both parameters are ignored; this always fails.
Outcome shell_open_program(const std::filesystem::path&, const std::string&) {
    // The installers are Windows programs: there is nothing here that could run one.
    return Outcome::failed("Windows installers cannot be started on this system");
}

std::filesystem::path msiexec_path() {
    return "msiexec.exe";
}

}  // namespace orven::platform
