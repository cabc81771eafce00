#pragma once
// The settings record, the managed state that holds it, and settings.json.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/command.hpp"
#include "util/json.hpp"

namespace orven {

struct Settings {
    std::string game_path;
    std::string mods_path;
    std::string steam_path;
    std::string nickname;
    bool operator==(const Settings&) const = default;
};

// The one managed state: the settings behind a lock, for the whole run.
struct AppState {
    explicit AppState(Settings initial) : settings(std::move(initial)) {}
    std::mutex mutex;
    Settings settings;
};

// Reader rules: an object with all four keys (others skipped) or an array of four strings.
Settings read_settings(const Json& value);
Json settings_to_json(const Settings& settings);
// The file text: two-space indent, no newline at the end.
std::string settings_to_json_pretty(const Settings& settings);

std::optional<std::filesystem::path> settings_dir();
// Never fails: anything wrong with the file gives four empty strings.
Settings load_settings();
// Creates the folder and replaces the whole file in one step; every failure is ignored and
// leaves the old file as it was. A file there that load_settings would not take is first
// renamed to "settings.json.unreadable-<time>" (and not written over when that fails); a link
// there is renamed as the link, never what it points at, and left alone when what it points at
// cannot be read. A record too large for load_settings is not written.
void write_settings_file(const Settings& settings);
// Removes the temporary files of writes that a killed process left in the settings folder.
void remove_settings_leftovers();

// The rows of the settings commands in the command table.
std::vector<Command> settings_commands();

}  // namespace orven
