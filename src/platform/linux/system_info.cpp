#include "platform/system_info.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace orven::platform {
namespace {

// A /proc file, read with plain calls: the process may end while it is read (ESRCH), and
// that is no error here.
std::optional<std::string> read_proc_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return text;
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A zombie keeps its name until it is reaped, but the program has ended.
bool has_ended(const std::filesystem::path& entry) {
    const auto stat = read_proc_file(entry / "stat");
    if (!stat) return true;
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return true;
    const char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

std::string command_name(const std::filesystem::path& entry) {
    auto comm = read_proc_file(entry / "comm").value_or("");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The file name of argv[0]; Wine gives Windows paths, so both separators count.
std::string argv0_name(const std::filesystem::path& entry) {
    const auto cmdline = read_proc_file(entry / "cmdline").value_or("");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    const auto slash = argv0.find_last_of("/\\");
    return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
}

}  // namespace

std::optional<std::string> process_listing(const std::string& image_name) {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return std::nullopt;
    std::string listing;
    // Processes come and go during the scan: no step of it may throw.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = it->path();
        const std::string pid = entry.filename().string();
        if (!all_digits(pid)) continue;
        if (command_name(entry) != image_name && argv0_name(entry) != image_name) continue;
        if (has_ended(entry)) continue;
        listing += image_name + " " + pid + "\n";
    }
    return listing;
}

std::optional<std::string> steam_registry_output() {
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home);
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') return std::nullopt;
    return std::filesystem::path(pw->pw_dir);
}

HostFamily host_family() {
    return HostFamily::Unix;
}

}  // namespace orven::platform
