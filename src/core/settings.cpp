#include "core/settings.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "platform/system.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"

namespace orven {
namespace {

constexpr std::array<std::string_view, 4> kFields = {"game_path", "mods_path", "steam_path",
                                                     "nickname"};

std::string& field(Settings& s, std::size_t index) {
    switch (index) {
        case 0:
            return s.game_path;
        case 1:
            return s.mods_path;
        case 2:
            return s.steam_path;
        default:
            return s.nickname;
    }
}

// Four paths and a nickname: a file far larger is not one of ours, and is never read whole.
constexpr std::uintmax_t kSettingsMaxBytes = 1024 * 1024;

std::optional<Settings> settings_from_text(const std::string& text) {
    try {
        return read_settings(parse_strict(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The file text of a record that load_settings reads back; nothing when the reader would refuse
// it for its size.
std::optional<std::string> readable_text(const Settings& settings) {
    std::string text = settings_to_json_pretty(settings);
    if (text.size() > kSettingsMaxBytes) return std::nullopt;
    return text;
}

// Says so in the log; gives the text for the caller.
std::string refuse_unreadable(const Settings& settings) {
    const std::string bytes = std::to_string(settings_to_json_pretty(settings).size());
    const std::string limit = std::to_string(kSettingsMaxBytes);
    log_line("[Settings] Not saved: the file would take " + bytes + " bytes, and the next start " +
             "reads no more than " + limit);
    return "Настройки не сохранены: их файл занял бы " + bytes +
           " байт, а лаунчер читает файл настроек не больше " + limit +
           " байт. Сохранённые раньше настройки остались прежними.";
}

// Something at `path` that load_settings would not take (a missing file is nothing to lose).
bool holds_unreadable(const std::filesystem::path& path) {
    const BoundedRead file = read_regular_file(path, kSettingsMaxBytes);
    if (file.result == FileRead::Missing) return false;
    return file.result != FileRead::Read || !settings_from_text(file.data);
}

std::string file_time_text() {
    const auto t = platform::local_time(std::chrono::system_clock::now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// The player's own file, perhaps edited by hand, goes under a name that says what it is rather
// than under the new text. The path itself is renamed: a link goes aside as a link, and what it
// points at stays where it is. False when it stays where it is: then nothing may write over it.
bool keep_aside(const std::filesystem::path& path, std::string_view what) {
    namespace fs = std::filesystem;
    const std::string stamp = file_time_text();
    std::error_code ec;
    for (int n = 1; n <= 100; ++n) {
        std::string suffix = ".unreadable-";
        suffix += stamp;
        if (n > 1) {
            suffix += '-';
            suffix += std::to_string(n);
        }
        fs::path aside = path;
        aside += suffix;
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        fs::rename(path, aside, ec);
        if (ec) break;
        log_line("[Settings] The settings file could not be read; it is kept as " +
                 quoted_path(aside) + std::string(what));
        return true;
    }
    log_line("[Settings] The settings file " + quoted_path(path) +
             " could not be read nor kept aside" + (ec ? " (" + ec.message() + ")" : "") +
             ": it is not written over");
    return false;
}

// Whether the settings file may be replaced: what is there is a file of settings, or nothing,
// or has been kept aside. A link of the player's (into a folder of dotfiles) is written
// through while it leads to settings or to nothing yet; when it leads to another file, the link
// goes aside and that file is not touched; when what it leads to cannot be read (a folder, a
// device, a loop), nothing is touched at all.
bool may_write_over(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(file, ec)))
        return !holds_unreadable(file) || keep_aside(file, "");
    const auto target = platform::link_target(file);
    const BoundedRead read = target ? read_regular_file(*target, kSettingsMaxBytes) : BoundedRead{};
    switch (read.result) {
        case FileRead::Missing:
            return true;
        case FileRead::Read:
            if (settings_from_text(read.data)) return true;
            [[fallthrough]];
        case FileRead::TooLarge:
            return keep_aside(file, " (a link; " + quoted_path(*target) + " is left as it is)");
        case FileRead::NotRegular:
        case FileRead::Failed:
            break;
    }
    log_line("[Settings] The settings file " + quoted_path(file) + " is a link to " +
             (target ? quoted_path(*target) : std::string("nothing that ends")) +
             ", which cannot be read as a file: both are left as they are, and the settings are "
             "not written");
    return false;
}

}  // namespace

Settings read_settings(const Json& value) {
    Settings out;
    read_record(value, "struct Settings", kFields,
                [&](std::size_t i, const Json& v) { field(out, i) = read_string(v); });
    return out;
}

Json settings_to_json(const Settings& s) {
    Json j = Json::object();
    j["game_path"] = s.game_path;
    j["mods_path"] = s.mods_path;
    j["steam_path"] = s.steam_path;
    j["nickname"] = s.nickname;
    return j;
}

std::string settings_to_json_pretty(const Settings& settings) {
    return dump_pretty(settings_to_json(settings));
}

std::optional<std::filesystem::path> settings_dir() {
    const auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / "OrvenLauncher";
}

Settings load_settings() {
    const auto dir = settings_dir();
    if (!dir) return {};
    const BoundedRead file = read_regular_file(*dir / "settings.json", kSettingsMaxBytes);
    if (file.result != FileRead::Read) return {};
    return settings_from_text(file.data).value_or(Settings{});
}

void write_settings_file(const Settings& settings) {
    const auto dir = settings_dir();
    if (!dir) return;
    const auto text = readable_text(settings);
    if (!text) {
        (void)refuse_unreadable(settings);
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    const std::filesystem::path file = *dir / "settings.json";
    if (!may_write_over(file)) return;
    // A full disk or a crash mid-write must leave the old file, never a cut one.
    (void)platform::replace_file(file, *text);
}

void remove_settings_leftovers() {
    const auto dir = settings_dir();
    if (!dir) return;
    const std::filesystem::path file = *dir / "settings.json";
    remove_leftovers(
        *dir,
        [&](std::string_view name) { return platform::is_abandoned_temp_sibling(file, name); },
        "[Settings]");
}

namespace {

// A record the next start could not read is refused rather than reported saved and lost: the
// record in memory and the file stay as they were. The caller holds the lock.
void store(AppState& state, const Settings& next) {
    if (!readable_text(next)) throw CommandError(refuse_unreadable(next));
    state.settings = next;
    write_settings_file(state.settings);
}

}  // namespace

std::vector<Command> settings_commands() {
    return {
        {"get_settings", Mode::Sync,
         [](const Args& a) {
             Settings copy;
             {
                 std::lock_guard lock(a.state().mutex);
                 copy = a.state().settings;
             }
             return settings_to_json(copy);
         }},
        {"save_settings",
         Mode::Sync,
         {{"settings", Kind::Settings}},
         [](const Args& a) {
             const Settings given = a.record("settings", read_settings);
             auto& state = a.state();
             std::lock_guard lock(state.mutex);
             store(state, given);
             return Json(true);
         }},
        {"save_nickname",
         Mode::Sync,
         {{"nickname", Kind::Text}},
         [](const Args& a) {
             const std::string nickname = a.text("nickname");
             auto& state = a.state();
             std::lock_guard lock(state.mutex);
             Settings next = state.settings;
             next.nickname = nickname;
             store(state, next);
             return Json(true);
         }},
    };
}

}  // namespace orven
