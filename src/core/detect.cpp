#include "core/detect.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/settings.hpp"
#include "platform/system_info.hpp"
#include "platform/text.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"

namespace orven {
namespace {

// The folder under the workshop content directory that mods_folder looks in.
constexpr std::string_view kSteamAppId = "221100";

// Lines at line feeds; a carriage return before the feed belongs to it.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A final line feed adds no empty last line: "a\n\nb\n" gives "a", "", "b".
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// Steps over one run of non-blanks; paired with skip_blanks it skips a whole field.
std::string_view skip_field(std::string_view s) {
    while (!s.empty() && !is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// Only the backslash right after a kept one is dropped, so "D:\\\\Lib" becomes "D:\\Lib", and
// three backslashes become two.
std::string replace_doubled_backslashes(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') ++i;
    }
    return out;
}

class Search {
  public:
    explicit Search(const DetectionProfile& profile) : p_(profile) {}

    // A separator is added only when base is non-empty and ends in neither the profile's separator
    // nor '/'. So "C:\\Steam" plus "steam.exe" gives "C:\\Steam\\steam.exe", while an empty base
    // gives just the part.
    std::string join(std::string base, std::string_view part) const {
        if (!base.empty() && base.back() != p_.separator && base.back() != '/')
            base.push_back(p_.separator);
        return base.append(part);
    }

    std::string join(const std::string& base, std::initializer_list<std::string_view> parts) const {
        std::string out = base;
        for (const auto part : parts) out = join(std::move(out), part);
        return out;
    }

    // A DayZ folder is only taken when its starter is in it.
    bool is_game_folder(const std::string& folder) const {
        return p_.exists(folder) && p_.exists(join(folder, "DayZ_BE.exe"));
    }

    std::string game_folder(const std::string& library) const {
        return join(library, {"steamapps", "common", "DayZ"});
    }

    std::string mods_folder(const std::string& library) const {
        return join(library, {"steamapps", "workshop", "content", kSteamAppId});
    }

    // Tests one Steam folder: the game inside it, else in its libraries.
    bool find_game(const std::string& steam, DetectedPaths& found) const {
        const std::string direct = game_folder(steam);
        if (is_game_folder(direct)) {
            log_line("[AutoDetect] Found DayZ at: " + orven::quoted(direct));
            found.game_path = direct;
            // The workshop folder comes from the same folder the game was found in, so game and
            // mods paths are set together.
            found.mods_path = mods_folder(steam);
            return true;
        }
        const auto vdf = p_.read_text(join(steam, {"steamapps", "libraryfolders.vdf"}));
        // A missing or non-UTF-8 libraryfolders.vdf leaves no libraries to try.
        if (!vdf) return false;
        // Libraries are tried in file order, and the first one holding the starter wins.
        for (const auto& library : library_folders(*vdf)) {
            const std::string folder = game_folder(library);
            if (!is_game_folder(folder)) continue;
            log_line("[AutoDetect] Found DayZ in library: " + orven::quoted(folder));
            found.game_path = folder;
            found.mods_path = mods_folder(library);
            return true;
        }
        return false;
    }

  private:
    // Held by reference, so a Search must not outlive its profile; in detect_paths both live in
    // the same scope.
    const DetectionProfile& p_;
};

bool real_exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, and a failure reads as not
    // existing.
    return std::filesystem::exists(utf8_path(path), ec);
}

std::optional<std::string> real_read_text(const std::string& path) {
    std::optional<std::string> text;
    try {
        text = read_file(utf8_path(path));
    } catch (const std::exception&) {
        return std::nullopt;  // a read error (a folder in the file's place) is a missing file
    }
    // A file that read_file returns nothing for, or that is not UTF-8, is treated as missing, as
    // the read_text hook promises.
    if (!text || !platform::is_utf8(*text)) return std::nullopt;
    return text;
}

DetectionProfile real_profile(char separator, std::vector<std::string> candidates,
                              std::string marker) {
    DetectionProfile p;
    p.separator = separator;
    p.fixed_candidates = std::move(candidates);
    p.steam_marker = std::move(marker);
    p.registry_output = platform::steam_registry_output;
    p.exists = real_exists;
    p.read_text = real_read_text;
    return p;
}

// Only the found values, always in the order steamPath, gamePath, modsPath. The JSON result and
// the log line both use this, so they show the same keys.
std::vector<std::pair<std::string, std::string>> entries(const DetectedPaths& paths) {
    std::vector<std::pair<std::string, std::string>> out;
    if (paths.steam_path) out.emplace_back("steamPath", *paths.steam_path);
    if (paths.game_path) out.emplace_back("gamePath", *paths.game_path);
    if (paths.mods_path) out.emplace_back("modsPath", *paths.mods_path);
    return out;
}

}  // namespace

DetectionProfile windows_detection_profile() {
    std::vector<std::string> candidates = {"C:\\Program Files (x86)\\Steam",
                                           "C:\\Program Files\\Steam"};
    // Two fixed folders plus six drives times four folders gives 26 candidates, drive C first.
    for (const char drive : std::string_view("CDEFGH")) {
        for (const char* folder :
             {"\\Steam", "\\SteamLibrary", "\\Games\\Steam", "\\Games\\SteamLibrary"}) {
            candidates.push_back(std::string(1, drive) + ":" + folder);
        }
    }
    return real_profile('\\', std::move(candidates), "steam.exe");
}

DetectionProfile linux_detection_profile(const std::optional<std::string>& home) {
    std::vector<std::string> candidates;
    // Without a home folder the list stays empty, and only registry output can supply a candidate.
    if (home) {
        // Steam's own links to wherever it is installed, followed to their end; a link that
        // leads nowhere stays as written and fails the tests.
        for (const char* link : {"/.steam/root", "/.steam/steam"}) {
            std::error_code ec;
            const auto target = std::filesystem::canonical(utf8_path(*home + link), ec);
            // canonical fails on a link whose target is missing; the link's own text is then kept.
            candidates.push_back(ec ? *home + link : path_utf8(target));
        }
        // Older distribution packages installed into ~/.steam itself; then the native
        // package's folder, the Flatpak's, and the Snap's (the store default on Ubuntu).
        for (const char* folder : {"/.steam", "/.local/share/Steam",
                                   "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                                   "/snap/steam/common/.local/share/Steam"}) {
            candidates.push_back(*home + folder);
        }
    }
    return real_profile('/', std::move(candidates), "steam.sh");
}

DetectionProfile host_detection_profile() {
    if (platform::host_family() == platform::HostFamily::Windows)
        return windows_detection_profile();
    const auto home = platform::home_dir();
    // The home folder is passed on as UTF-8 text, or as nothing when it is unknown.
    return linux_detection_profile(home ? std::optional(path_utf8(*home)) : std::nullopt);
}

std::vector<std::string> registry_install_paths(const std::string& reg_output) {
    std::vector<std::string> paths;
    for (const auto line : split_lines(reg_output)) {
        if (line.find("InstallPath") == std::string_view::npos) continue;
        // Name and type, then the data with its inner blanks: "C:\Program Files (x86)\Steam".
        std::string_view data = skip_field(skip_blanks(line));
        data = skip_field(skip_blanks(data));
        data = skip_blanks(data);
        while (!data.empty() && is_blank(data.back())) data.remove_suffix(1);
        if (!data.empty()) paths.emplace_back(data);
    }
    return paths;
}

std::vector<std::string> library_folders(const std::string& vdf_text) {
    std::vector<std::string> folders;
    for (const auto line : split_lines(vdf_text)) {
        if (line.find("\"path\"") == std::string_view::npos) continue;
        // \t"path"\t\t"D:\\SteamLibrary": the fourth piece between the quotes.
        std::vector<std::string_view> pieces;
        std::string_view rest = line;
        // Splits at every quote: \t"path"\t\t"D:\\Lib" gives "\t", "path", "\t\t", "D:\\Lib", "".
        // A line needs at least three quotes to reach a fourth piece.
        for (auto quote = rest.find('"'); quote != std::string_view::npos; quote = rest.find('"')) {
            pieces.push_back(rest.substr(0, quote));
            rest.remove_prefix(quote + 1);
        }
        pieces.push_back(rest);
        if (pieces.size() < 4) continue;
        folders.push_back(replace_doubled_backslashes(pieces[3]));
    }
    return folders;
}

DetectedPaths detect_paths(const DetectionProfile& profile) {
    log_line("[AutoDetect] Starting path detection...");
    // A copy, so the registry paths can be inserted without touching the profile.
    std::vector<std::string> candidates = profile.fixed_candidates;
    if (const auto output = profile.registry_output ? profile.registry_output() : std::nullopt) {
        for (const auto& path : registry_install_paths(*output)) {
            // Each path goes to the front, so registry paths are tried before the fixed ones but
            // in reverse of their order in the output.
            candidates.insert(candidates.begin(), path);
            log_line("[AutoDetect] Found Steam in registry: " + path);
        }
    }
    const Search search(profile);
    DetectedPaths found;
    for (const auto& candidate : candidates) {
        // A folder counts as Steam only when it holds the profile's marker file.
        if (!profile.exists(candidate) ||
            !profile.exists(search.join(candidate, profile.steam_marker)))
            continue;
        log_line("[AutoDetect] Found Steam at: " + candidate);
        // Overwritten by each accepted candidate, so when none holds the game, the last Steam
        // folder found is reported with no game path.
        found.steam_path = candidate;
        if (search.find_game(candidate, found)) break;
    }
    return found;
}

Json detected_paths_to_json(const DetectedPaths& paths) {
    Json out = Json::object();
    for (const auto& [key, value] : entries(paths)) out[key] = value;
    return out;
}

Json auto_detect_paths(AppState& state, const DetectionProfile& profile) {
    const DetectedPaths found = detect_paths(profile);
    // Nothing is stored or written when neither Steam nor the game was found. mods_path is only
    // ever set along with game_path.
    if (found.steam_path || found.game_path) {
        std::lock_guard lock(state.mutex);
        Settings& s = state.settings;
        if (found.game_path) s.game_path = *found.game_path;
        if (found.mods_path) s.mods_path = *found.mods_path;
        if (found.steam_path) s.steam_path = *found.steam_path;
        write_settings_file(s);
        if (settings_dir()) log_line("[AutoDetect] Settings saved");
    }
    log_line("[AutoDetect] Result: " + quoted_map(entries(found)));
    return detected_paths_to_json(found);
}

}  // namespace orven
