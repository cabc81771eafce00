#include "platform/replace_file.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/system.hpp"

namespace orven::platform {

// The process id and a count make the name unique among the writers of this machine; the file
// is created exclusively all the same.
std::filesystem::path temp_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> count{0};
    std::filesystem::path name = ".";
    name += path.filename().native();
    std::string suffix = ".";
    suffix += std::to_string(process_id());
    suffix += '-';
    suffix += std::to_string(++count);
    suffix += ".tmp";
    name += suffix;
    return path.parent_path() / name;
}

bool is_abandoned_temp_sibling(const std::filesystem::path& path, std::string_view name) {
    // As the folder listing gives names: UTF-8.
    const std::u8string file = path.filename().u8string();
    std::string prefix(1, '.');
    prefix.append(file.begin(), file.end());
    prefix += '.';
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const auto dash = middle.find('-');
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1)))
        return false;
    const std::string_view writer = middle.substr(0, dash);
    std::uint32_t pid = 0;
    // Beyond any process id: no process of it can run.
    return std::from_chars(writer.data(), writer.data() + writer.size(), pid).ec != std::errc() ||
           !process_running(pid);
}

Maybe<std::filesystem::path> link_target(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    // The system's own bound on a chain; a loop never ends.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return std::nullopt;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::nullopt;
}

}  // namespace orven::platform
