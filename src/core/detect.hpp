#pragma once
// Finding the Steam, DayZ and workshop folders on this machine without asking.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace orven {

struct AppState;

// What was found; each member only when found ("gamePath" and "modsPath" come together).
struct DetectedPaths {
    std::optional<std::string> steam_path;
    std::optional<std::string> game_path;
    std::optional<std::string> mods_path;
    bool operator==(const DetectedPaths&) const = default;
};

// Where to look and how paths are spelled on one kind of system. The file-system hooks let
// the Windows profile run on a fake one.
struct DetectionProfile {
    char separator = '/';
    std::vector<std::string> fixed_candidates;
    std::string steam_marker;  // the file that shows a folder is a Steam installation
    std::function<std::optional<std::string>()> registry_output;
    std::function<bool(const std::string&)> exists;
    // The whole file as text; nothing when it is missing or not UTF-8.
    std::function<std::optional<std::string>(const std::string&)> read_text;
};

// The real file system and registry of this machine.
DetectionProfile windows_detection_profile();
DetectionProfile linux_detection_profile(const std::optional<std::string>& home);
DetectionProfile host_detection_profile();

// The data of every "InstallPath" line of `reg query` output, in the order of the lines.
std::vector<std::string> registry_install_paths(const std::string& reg_output);
// The library folders named on the "path" lines of libraryfolders.vdf, doubled backslashes
// made single.
std::vector<std::string> library_folders(const std::string& vdf_text);

// The search alone: logs what it finds, stores nothing.
DetectedPaths detect_paths(const DetectionProfile& profile);
// The auto_detect_paths command: search, store what was found, write the settings file.
Json auto_detect_paths(AppState& state, const DetectionProfile& profile);

Json detected_paths_to_json(const DetectedPaths& paths);

}  // namespace orven
