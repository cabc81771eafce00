/*
 * Replaces a file's contents in one step. It writes the new bytes to a fresh sibling file, flushes
 * it, renames it over the target, and syncs the folder. The path is first resolved with
 * link_target. On any failure the temporary file is removed and the old file is left as it was.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orven::platform {
namespace {

// Loops because write may store fewer bytes than asked. EINTR retries; any other error gives
// false, with errno set.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The rename itself reaches the disk only with its folder.
void sync_folder(const std::filesystem::path& folder) {
    // An empty parent means a bare file name in the current folder. The fsync result is ignored
    // because the file is already in place.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

Outcome failure(int error) {
    return Outcome::failed(std::system_category().message(error));
}

}  // namespace

Outcome replace_file(const std::filesystem::path& link, std::string_view data) {
    const auto target = link_target(link);
    if (!target) return Outcome::failed("the links from " + link.string() + " lead to no file");
    const std::filesystem::path& path = *target;
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    // Checked up front, so an unwritable file is refused even though rename would need only the
    // folder's permissions.
    if (exists && ::access(path.c_str(), W_OK) != 0) return failure(errno);

    // A name left by a process that ended mid-write is passed over.
    std::filesystem::path temp;
    int fd = -1;
    // O_EXCL makes an existing name fail with EEXIST, so up to 16 names from temp_sibling are
    // tried. Any other error ends the call at once.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = temp_sibling(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failure(errno);
    }
    if (fd < 0) return failure(EEXIST);
    // The new file keeps the old one's permissions; a first file gets the usual ones.
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && write_all(fd, data) && ::fsync(fd) == 0;
    // errno is captured before close can overwrite it, and a close failure counts only when every
    // earlier step succeeded.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename swaps the target in one step, so readers see either the old contents or the new.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return failure(error);
    }
    sync_folder(path.parent_path());
    return Outcome::done();
}

}  // namespace orven::platform
