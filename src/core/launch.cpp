#include "core/launch.hpp"

#include <filesystem>
#include <mutex>

#include "core/settings.hpp"
#include "platform/game_start.hpp"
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

// What -mod= names for one mod: its folder, or under Steam's compatibility layer (which cannot
// read this system's paths) its link in the game folder. Nothing when the mod is left out.
std::optional<std::string> mod_entry(const std::filesystem::path& game_folder,
                                     const std::string& mods_path, const ModInfo& mod,
                                     bool linked) {
    if (!mod_folder_exists(mods_path, mod.workshop_id)) return std::nullopt;
    const std::filesystem::path folder = *mod_folder(mods_path, mod.workshop_id);
    if (!linked) return path_utf8(folder);
    const auto name = mod_link_name(mod.workshop_id);
    if (!name) return std::nullopt;
    const auto link = game_folder / *name;
    const ModLink placed = place_mod_link(link, folder);
    if (placed == ModLink::Refused) return std::nullopt;
    if (placed == ModLink::Made)
        log_line("[Launch] Mod link: " + quoted_path(link) + " -> " + quoted_path(folder));
    return *name;
}

}  // namespace

std::string game_nickname(std::string_view nickname) {
    std::string out;
    for (const char c : nickname) {
        if (c != '\'' && c != '"') out.push_back(c);
    }
    return out;
}

std::optional<std::string> mod_link_name(std::string_view workshop_id) {
    auto id = parse_workshop_id(workshop_id);
    if (!id) return std::nullopt;
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[*id % 36]);
        *id /= 36;
    } while (*id != 0);
    return "@" + digits;
}

ModLink place_mod_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (ec && status.type() != fs::file_type::not_found) return ModLink::Refused;
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, ec) == target && !ec) return ModLink::Reused;
        // Removing a link never touches what it points at.
        if (!fs::remove(link, ec) || ec) return ModLink::Refused;
    } else if (status.type() != fs::file_type::not_found) {
        return ModLink::Refused;
    }
    fs::create_directory_symlink(target, link, ec);
    return ec ? ModLink::Refused : ModLink::Made;
}

Json launch_game(AppState& state, const std::string& server_ip, std::uint16_t server_port,
                 const std::vector<ModInfo>& mods, const SteamHooks& steam) {
    std::lock_guard lock(state.mutex);
    const Settings& s = state.settings;
    log_line("[Launch] Game path: " + s.game_path);
    log_line("[Launch] Mods path: " + s.mods_path);
    log_line("[Launch] Mods count: " + std::to_string(mods.size()));

    const auto game_folder = utf8_path(s.game_path);
    if (!path_exists(game_folder)) throw CommandError("Путь к игре не найден: " + s.game_path);
    if (!path_exists(game_folder / "DayZ_BE.exe"))
        throw CommandError("DayZ_BE.exe не найден в: " + quoted_path(game_folder));
    auto found = platform::game_starter(game_folder, utf8_path(s.steam_path));
    if (auto* reason = std::get_if<std::string>(&found))
        throw CommandError("Ошибка запуска: " + *reason);
    platform::GameStarter starter = std::get<platform::GameStarter>(std::move(found));

    std::vector<std::string> args = {"-connect=" + server_ip,
                                     "-port=" + std::to_string(server_port)};
    if (!s.nickname.empty()) {
        const std::string name = game_nickname(s.nickname);
        args.push_back("-name=" + name);
        log_line("[Launch] Nickname: " + name);
    }
    if (!mods.empty() && !s.mods_path.empty()) {
        std::vector<std::string> entries;
        for (const auto& mod : mods) {
            if (const auto entry =
                    mod_entry(game_folder, s.mods_path, mod, starter.through_steam)) {
                entries.push_back(*entry);
            } else {
                log_line("[Launch] Mod not found: " + mod.workshop_id);
            }
        }
        if (!entries.empty()) {
            args.push_back("-mod=" + join(entries, ";"));
            log_line("[Launch] Mod argument: " + args.back());
        }
    }
    starter.args.insert(starter.args.end(), args.begin(), args.end());
    log_line("[Launch] Full command: " + quoted_path(starter.program) + " " +
             quoted_list(starter.args));

    if (starter.through_steam && steam.release) steam.release();
    if (const auto error = platform::spawn_detached(starter.program, starter.args, {})) {
        if (starter.through_steam && steam.not_started) steam.not_started();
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
