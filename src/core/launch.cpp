#include "core/launch.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/settings.hpp"
#include "platform/game_start.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"
#include "util/chars.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"

namespace orven {
namespace {

// The started program is the BattlEye starter; the game itself runs under this image name.
constexpr const char* kGameImage = "DayZ_x64.exe";
constexpr std::string_view kSteamAppId = "221100";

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

// A refusal the player is to read: the page shows the text after the prefix (docs/bridge.md).
CommandError player_refusal(std::string_view code, const std::string& text) {
    return CommandError("[refused:" + std::string(code) + "] " + text);
}

// What a character does to an argument that the Steam client passes on: a blank splits it, a
// control or invisible character would reach the game as something the player never sees (a
// name that looks empty, or reads backwards).
enum class CharKind { Plain, Blank, Control };

CharKind char_kind(const Char& ch) {
    const char32_t c = ch.code;
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
        c == 0x3000)
        return CharKind::Blank;
    if (!ch.valid || is_control_char(c) || is_invisible_char(c)) return CharKind::Control;
    return CharKind::Plain;
}

CharKind worst_kind(std::string_view text) {
    CharKind worst = CharKind::Plain;
    for_each_char(text, [&](const Char& c) {
        const CharKind kind = char_kind(c);
        if (kind == CharKind::Blank || (kind == CharKind::Control && worst == CharKind::Plain))
            worst = kind;
    });
    return worst;
}

// The nickname with its blanks made underscores and its control characters gone, as a
// suggestion the player can take.
std::string mended_nickname(std::string_view nickname) {
    std::string out;
    bool blank = false;
    for_each_char(nickname, [&](const Char& c) {
        const CharKind kind = char_kind(c);
        if (kind == CharKind::Control) return;
        if (kind == CharKind::Blank) {
            blank = true;
            return;
        }
        if (blank && !out.empty()) out.push_back('_');
        blank = false;
        out += c.bytes;
    });
    return out;
}

// The Steam client splits the game's arguments at whitespace, quoted or not: a nickname
// "Иван Петров" would reach the game as -name=Иван and a stray Петров. Nothing such is handed
// over, nor an invisible control character; the player is told how to mend it.
void refuse_split_arguments(const std::vector<std::string>& args, const std::string& nickname) {
    for (const auto& arg : args) {
        const CharKind kind = worst_kind(arg);
        if (kind == CharKind::Plain) continue;
        log_line("[Launch] Not handed to Steam, which would split it at whitespace: " +
                 orven::quoted(arg));
        if (arg.starts_with("-name=")) {
            const std::string what = kind == CharKind::Blank
                                         ? "содержит пробел, а Steam на Linux разбивает "
                                           "параметры запуска по пробелам"
                                         : "содержит невидимый управляющий символ, который "
                                           "Steam на Linux передал бы игре";
            const std::string mended = mended_nickname(nickname);
            throw player_refusal("nickname",
                                 "Ник «" + player_visible(nickname) + "» " + what +
                                     ": игра получила бы другое имя. Измените ник в настройках" +
                                     (mended.empty() ? "." : ", например на «" + mended + "»."));
        }
        throw CommandError("Ошибка запуска: параметр " + orven::quoted(arg) +
                           (kind == CharKind::Blank
                                ? " содержит пробел, а Steam разбил бы его на части"
                                : " содержит управляющий символ"));
    }
}

// A link the launcher made: its name is the link name of the mod folder it points at (in this
// mods folder or a former one). A player's own link of such a name points elsewhere.
bool is_our_mod_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    const auto name = mod_link_name(path_utf8(target.filename()));
    return name && path_utf8(link.filename()) == *name;
}

// Links of ours whose mod folder has gone: they would only pile up in the game folder.
void remove_dangling_links(const std::filesystem::path& game_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(game_folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path link = it->path();
        std::error_code link_ec;
        if (!it->is_symlink(link_ec) || link_ec) continue;
        const fs::path target = fs::read_symlink(link, link_ec);
        if (link_ec || !is_our_mod_link(link, target)) continue;
        // Only a link whose end is known to be missing; an unreadable one may be whole.
        if (fs::status(link, link_ec).type() != fs::file_type::not_found) continue;
        // Removing a link never touches what it points at.
        if (fs::remove(link, link_ec) && !link_ec)
            log_line("[Launch] Removed a link to a mod folder that is gone: " + quoted_path(link));
    }
}

// The mods folder as the links name it: absolute, links resolved, no "." or ".." and no
// separator at the end, so that a link reads the same on every launch and dangles only when
// its folder goes.
std::filesystem::path link_folder(const std::string& mods_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::absolute(utf8_path(mods_path), ec);
    if (ec) folder = utf8_path(mods_path);
    if (fs::path real = fs::weakly_canonical(folder, ec); !ec) folder = std::move(real);
    folder = folder.lexically_normal();
    while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

// A mod whose link could not be made, for the player's note.
struct UnlinkedMod {
    ModInfo mod;
    std::string link_name;
    LinkRefusal why;
    std::string reason;  // the system's
};

// The -mod= entries: each mod's folder, or under Steam's compatibility layer (which cannot read
// this system's paths) its link in the game folder. One entry per folder or link name: a mod
// whose entry is taken already is left out and logged.
class ModEntries {
  public:
    ModEntries(std::filesystem::path game_folder, std::string mods_path, bool linked)
        : game_folder_(std::move(game_folder)),
          mods_path_(std::move(mods_path)),
          linked_(linked),
          link_folder_(linked ? link_folder(mods_path_) : std::filesystem::path()) {}

    void add(const ModInfo& mod) {
        if (!mod_folder_exists(mods_path_, mod.workshop_id)) {
            log_line("[Launch] Mod not found: " + mod.workshop_id);
            return;
        }
        const std::filesystem::path folder = *mod_folder(mods_path_, mod.workshop_id);
        const auto entry = linked_ ? mod_link_name(mod.workshop_id) : path_utf8(folder);
        if (!entry) {
            log_line("[Launch] Mod not found: " + mod.workshop_id);
            return;
        }
        if (const auto first = taken_.find(*entry); first != taken_.end()) {
            log_line("[Launch] Duplicate mod left out: " + mod.workshop_id + " (the same as " +
                     first->second + ")");
            return;
        }
        if (linked_ && !link(mod, *entry, link_folder_ / folder.filename())) return;
        taken_.emplace(*entry, mod.workshop_id);
        entries_.push_back(*entry);
    }
    const std::vector<std::string>& entries() const { return entries_; }
    const std::vector<UnlinkedMod>& unlinked() const { return unlinked_; }

  private:
    bool link(const ModInfo& mod, const std::string& name, const std::filesystem::path& folder) {
        const std::filesystem::path link = game_folder_ / name;
        const PlacedLink placed = place_mod_link(link, folder);
        if (placed.result == ModLink::Refused) {
            log_line("[Launch] Mod link not made: " + quoted_path(link) + " -> " +
                     quoted_path(folder) + ": " + placed.reason);
            unlinked_.push_back({mod, name, placed.why, placed.reason});
            return false;
        }
        if (placed.result == ModLink::Made)
            log_line("[Launch] Mod link: " + quoted_path(link) + " -> " + quoted_path(folder));
        return true;
    }

    std::filesystem::path game_folder_;
    std::string mods_path_;
    bool linked_;
    std::filesystem::path link_folder_;
    std::map<std::string, std::string> taken_;  // entry -> the workshop id that took it
    std::vector<std::string> entries_;
    std::vector<UnlinkedMod> unlinked_;
};

// Without its mods the server turns the player away: the game is not started, and the player
// reads which mods, where, why, and what to do.
CommandError unlinked_refusal(const std::filesystem::path& game_folder,
                              const std::vector<UnlinkedMod>& unlinked) {
    std::string text =
        "Игра не запущена: моды сервера не удалось подключить, а без них сервер "
        "не пустит.\nПапка игры: " +
        player_visible(path_utf8(game_folder));
    std::vector<std::string> taken;
    bool read_only = false;
    bool other = false;
    for (const auto& u : unlinked) {
        // The name and id come from the server's list: nothing in them may pass for a line.
        text += "\n• «" + player_visible(u.mod.name) + "» (" + player_visible(u.mod.workshop_id) +
                "): ";
        switch (u.why) {
            case LinkRefusal::NameTaken:
                text += "имя «" + u.link_name +
                        "» в папке игры уже занято файлом или папкой, "
                        "которые создал не лаунчер";
                taken.push_back("«" + u.link_name + "»");
                break;
            case LinkRefusal::ReadOnly:
                text += "в папку игры нельзя записывать (" + player_visible(u.reason) + ")";
                read_only = true;
                break;
            case LinkRefusal::None:
            case LinkRefusal::Other:
                text += "ссылку «" + u.link_name + "» создать не удалось (" +
                        player_visible(u.reason) + ")";
                other = true;
                break;
        }
    }
    std::vector<std::string> actions;
    if (!taken.empty())
        actions.push_back("переименуйте или уберите из папки игры " + join(taken, ", ") +
                          " (лаунчер поставит на их место ссылки на моды)");
    if (read_only) actions.emplace_back("разрешите запись в папку игры");
    if (other) actions.emplace_back("проверьте папку игры");
    text += "\nЧто сделать: " + join(actions, "; ") + ", затем нажмите «ИГРАТЬ» снова.";
    return player_refusal("mods", text);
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

PlacedLink place_mod_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const auto refused = [](const std::error_code& ec) {
        const bool read_only = ec == std::errc::permission_denied ||
                               ec == std::errc::operation_not_permitted ||
                               ec == std::errc::read_only_file_system;
        return PlacedLink{ModLink::Refused, ec.message(),
                          read_only ? LinkRefusal::ReadOnly : LinkRefusal::Other};
    };
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    if (ec && status.type() != fs::file_type::not_found) return refused(ec);
    if (fs::is_symlink(status)) {
        const fs::path old = fs::read_symlink(link, ec);
        if (ec) return refused(ec);
        if (old == target) return {ModLink::Reused, {}};
        if (!is_our_mod_link(link, old))
            return {ModLink::Refused, "a link that the launcher did not make has that name",
                    LinkRefusal::NameTaken};
        // Removing a link never touches what it points at.
        if (!fs::remove(link, ec) || ec)
            return ec ? refused(ec)
                      : PlacedLink{ModLink::Refused, "the old link stays", LinkRefusal::Other};
    } else if (status.type() != fs::file_type::not_found) {
        return {ModLink::Refused, "something that is not a link has that name",
                LinkRefusal::NameTaken};
    }
    fs::create_directory_symlink(target, link, ec);
    if (ec) return refused(ec);
    return {ModLink::Made, {}};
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

    std::vector<std::string> args;
    // The Steam client otherwise runs the game's default launch option, the official launcher.
    if (starter.through_steam) args.emplace_back("-nolauncher");
    args.push_back("-connect=" + server_ip);
    args.push_back("-port=" + std::to_string(server_port));
    if (!s.nickname.empty()) {
        const std::string name = game_nickname(s.nickname);
        args.push_back("-name=" + name);
        log_line("[Launch] Nickname: " + name);
    }
    if (starter.through_steam) refuse_split_arguments(args, game_nickname(s.nickname));
    if (!mods.empty() && !s.mods_path.empty()) {
        if (starter.through_steam) remove_dangling_links(game_folder);
        ModEntries entries(game_folder, s.mods_path, starter.through_steam);
        for (const auto& mod : mods) entries.add(mod);
        if (!entries.unlinked().empty()) throw unlinked_refusal(game_folder, entries.unlinked());
        if (!entries.entries().empty()) {
            args.push_back("-mod=" + join(entries.entries(), ";"));
            log_line("[Launch] Mod argument: " + args.back());
        }
    }
    starter.args.insert(starter.args.end(), args.begin(), args.end());
    log_line("[Launch] Full command: " + quoted_path(starter.program) + " " +
             quoted_list(starter.args));

    if (starter.through_steam && steam.release) steam.release();
    if (const auto started = platform::start_game(starter); !started.ok()) {
        if (starter.through_steam && steam.not_started) steam.not_started();
        throw CommandError("Ошибка запуска: " + started.error());
    }
    return true;
}

bool listing_shows_game(std::string_view listing) {
    return listing.find(kGameImage) != std::string_view::npos;
}

bool is_game_running() {
    const auto listing = platform::process_listing(kGameImage);
    // Steam's launch chain stands for the game from the request on: the game comes much later.
    return (listing && listing_shows_game(*listing)) || platform::steam_launch_running(kSteamAppId);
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
