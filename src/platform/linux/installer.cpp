#include "platform/installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orven::platform {

std::optional<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                                      std::string_view prefix) {
    // mkdtemp creates the folder exclusively with mode 0700.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(pattern);
}

bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return close(fd) == 0 && ok;
}

std::optional<std::string> shell_open_program(const std::filesystem::path&, const std::string&) {
    // The installers are Windows programs: there is nothing here that could run one.
    return "Windows installers cannot be started on this system";
}

std::filesystem::path msiexec_path() {
    return "msiexec.exe";
}

}  // namespace orven::platform
