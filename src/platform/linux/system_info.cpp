#include "platform/system_info.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "util/fs.hpp"

namespace orven::platform {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A zombie keeps its name until it is reaped, but the program has ended.
bool has_ended(const std::filesystem::path& entry) {
    const auto stat = read_file(entry / "stat");
    if (!stat) return true;
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return true;
    const char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

std::string command_name(const std::filesystem::path& entry) {
    auto comm = read_file(entry / "comm").value_or("");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The file name of argv[0]; Wine gives Windows paths, so both separators count.
std::string argv0_name(const std::filesystem::path& entry) {
    const auto cmdline = read_file(entry / "cmdline").value_or("");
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
    for (const auto& dirent : it) {
        const std::string pid = dirent.path().filename().string();
        if (!all_digits(pid)) continue;
        if (command_name(dirent.path()) != image_name && argv0_name(dirent.path()) != image_name)
            continue;
        if (has_ended(dirent.path())) continue;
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
