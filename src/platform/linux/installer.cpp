#include "platform/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

Outcome replace_program_file(const std::filesystem::path& program, std::string_view bytes) {
    struct stat old {};
    if (stat(program.c_str(), &old) != 0)
        return Outcome::failed("the program file " + program.string() +
                               " cannot be read: " + reason(errno));
    const std::filesystem::path dir = program.parent_path();
    // Asked first so that the answer names the real cause, not a failed temporary file.
    if (access(dir.c_str(), W_OK) != 0)
        return Outcome::failed("the folder " + dir.string() + " is not writable by this user");
    std::string temp = (dir / ("." + program.filename().string() + ".update-XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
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
