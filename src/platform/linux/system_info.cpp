#include "platform/system_info.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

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

std::vector<std::string> arguments(const std::filesystem::path& entry) {
    const auto cmdline = read_proc_file(entry / "cmdline").value_or("");
    std::vector<std::string> out;
    for (std::size_t start = 0; start < cmdline.size();) {
        const std::size_t end = std::min(cmdline.find('\0', start), cmdline.size());
        out.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The file name of a path; Wine gives Windows paths, so both separators count.
std::string file_name(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls `seen` with every live process's /proc entry until it answers true. False when /proc
// cannot be listed.
template <class Seen>
bool scan_processes(Seen seen) {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return false;
    // Processes come and go during the scan: no step of it may throw.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = it->path();
        if (!all_digits(entry.filename().string())) continue;
        if (seen(entry)) break;
    }
    return true;
}

}  // namespace

Maybe<std::string> process_listing(const std::string& image_name) {
    std::string listing;
    const bool scanned = scan_processes([&](const std::filesystem::path& entry) {
        if (command_name(entry) != image_name) {
            const auto argv = arguments(entry);
            if (argv.empty() || file_name(argv[0]) != image_name) return false;
        }
        if (!has_ended(entry)) listing += image_name + " " + entry.filename().string() + "\n";
        return false;
    });
    if (!scanned) return std::nullopt;
    return listing;
}

bool steam_launch_running(std::string_view app_id) {
    const std::string app = "AppId=" + std::string(app_id);
    bool found = false;
    scan_processes([&](const std::filesystem::path& entry) {
        const auto argv = arguments(entry);
        if (argv.empty() || (file_name(argv[0]) != "reaper" && command_name(entry) != "reaper"))
            return false;
        // reaper SteamLaunch AppId=221100 [more of its own options] -- the game's command line
        bool launch = false, ours = false;
        for (std::size_t i = 1; i < argv.size() && argv[i] != "--"; ++i) {
            launch = launch || argv[i] == "SteamLaunch";
            ours = ours || argv[i] == app;
        }
        found = launch && ours && !has_ended(entry);
        return found;
    });
    return found;
}

Maybe<std::string> steam_registry_output() {
    return std::nullopt;
}

Maybe<std::filesystem::path> home_dir() {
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
