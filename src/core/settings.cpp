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
// than under the new text. False when it stays where it is: then nothing may write over it.
bool keep_aside(const std::filesystem::path& path) {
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
                 quoted_path(aside));
        return true;
    }
    log_line("[Settings] The settings file " + quoted_path(path) +
             " could not be read nor kept aside" + (ec ? " (" + ec.message() + ")" : "") +
             ": it is not written over");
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
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    const std::filesystem::path file = *dir / "settings.json";
    // Where the write lands: through a link, its target.
    const auto target = platform::link_target(file);
    if (!target || (holds_unreadable(*target) && !keep_aside(*target))) return;
    // A full disk or a crash mid-write must leave the old file, never a cut one.
    (void)platform::replace_file(file, settings_to_json_pretty(settings));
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
             state.settings = given;
             write_settings_file(state.settings);
             return Json(true);
         }},
        {"save_nickname",
         Mode::Sync,
         {{"nickname", Kind::Text}},
         [](const Args& a) {
             const std::string nickname = a.text("nickname");
             auto& state = a.state();
             std::lock_guard lock(state.mutex);
             state.settings.nickname = nickname;
             write_settings_file(state.settings);
             return Json(true);
         }},
    };
}

}  // namespace orven
