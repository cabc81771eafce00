#include "core/launch.hpp"

#include <filesystem>
#include <mutex>

#include "core/settings.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"

namespace orven {
namespace {

// The started program is the BattlEye starter; the game itself runs under this image name.
constexpr const char* kGameImage = "DayZ_x64.exe";

bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

std::string game_nickname(std::string_view nickname) {
    std::string out;
    for (const char c : nickname) {
        if (c != '\'' && c != '"') out.push_back(c);
    }
    return out;
}

Json launch_game(AppState& state, const std::string& server_ip, std::uint16_t server_port,
                 const std::vector<ModInfo>& mods) {
    std::lock_guard lock(state.mutex);
    const Settings& s = state.settings;
    log_line("[Launch] Game path: " + s.game_path);
    log_line("[Launch] Mods path: " + s.mods_path);
    log_line("[Launch] Mods count: " + std::to_string(mods.size()));

    const auto game_folder = utf8_path(s.game_path);
    if (!path_exists(game_folder)) throw CommandError("Путь к игре не найден: " + s.game_path);
    const auto program = game_folder / "DayZ_BE.exe";
    if (!path_exists(program))
        throw CommandError("DayZ_BE.exe не найден в: " + quoted_path(game_folder));

    std::vector<std::string> args = {"-connect=" + server_ip,
                                     "-port=" + std::to_string(server_port)};
    if (!s.nickname.empty()) {
        const std::string name = game_nickname(s.nickname);
        args.push_back("-name=" + name);
        log_line("[Launch] Nickname: " + name);
    }
    if (!mods.empty() && !s.mods_path.empty()) {
        std::vector<std::string> folders;
        for (const auto& mod : mods) {
            if (mod_folder_exists(s.mods_path, mod.workshop_id)) {
                folders.push_back(path_utf8(*mod_folder(s.mods_path, mod.workshop_id)));
            } else {
                log_line("[Launch] Mod not found: " + mod.workshop_id);
            }
        }
        if (!folders.empty()) {
            args.push_back("-mod=" + join(folders, ";"));
            log_line("[Launch] Mod argument: " + args.back());
        }
    }
    log_line("[Launch] Full command: " + quoted_path(program) + " " + quoted_list(args));

    if (const auto error = platform::spawn_detached(program, args, {})) {
        throw CommandError("Ошибка запуска: " + *error);
    }
    return true;
}

bool listing_shows_game(std::string_view listing) {
    return listing.find(kGameImage) != std::string_view::npos;
}

bool is_game_running() {
    const auto listing = platform::process_listing(kGameImage);
    return listing && listing_shows_game(*listing);
}

bool is_openable_link(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace orven
