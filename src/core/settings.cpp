#include "core/settings.hpp"

#include <array>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "util/fs.hpp"

namespace orven {
namespace {

constexpr std::array<std::string_view, 4> kFields = {"game_path", "mods_path", "steam_path",
                                                     "nickname"};

std::string& field(Settings& s, std::size_t index) {
    switch (index) {
        case 0: return s.game_path;
        case 1: return s.mods_path;
        case 2: return s.steam_path;
        default: return s.nickname;
    }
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
    const auto text = read_file(*dir / "settings.json");
    if (!text) return {};
    try {
        return read_settings(parse_strict(*text));
    } catch (const std::exception&) {
        return {};
    }
}

void write_settings_file(const Settings& settings) {
    const auto dir = settings_dir();
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // A full disk or a crash mid-write must leave the old file, never a cut one.
    (void)platform::replace_file(*dir / "settings.json", settings_to_json_pretty(settings));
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
        {"save_settings", Mode::Sync,
         [](const Args& a) {
             const Settings given = a.record("settings", read_settings);
             auto& state = a.state();
             std::lock_guard lock(state.mutex);
             state.settings = given;
             write_settings_file(state.settings);
             return Json(true);
         }},
        {"save_nickname", Mode::Sync,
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
