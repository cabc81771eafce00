/*
 * Answers the page's questions about a server's workshop mods. The answers come from the folders
 * under the settings' mods_path, from each folder's mod.cpp and, when connected, from Steam's item
 * state. Commands that read mods_path hold the state mutex for their whole run, and those that
 * also ask Steam take the slot mutex after it. Each mod's answer is a ModStatus turned into JSON,
 * and the commands that check many mods gather these into one object keyed by workshop id.
 */
#include "workshop/mod_state.hpp"

#include <cctype>
#include <chrono>
#include <string_view>
#include <system_error>

#include "core/mod_refs.hpp"
#include "core/settings.hpp"
#include "platform/text.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"
#include "workshop/steam_connection.hpp"

namespace orven {
namespace {
namespace fs = std::filesystem;

// ---- mod.cpp

// The code point at `i` of valid UTF-8 text, and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    // Widens through unsigned char so bytes of 0x80 and above never sign-extend into the code
    // point.
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    const char32_t lead = b(i);
    // The lead byte picks the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. For "é" (C3 A9), (0x03 << 6) | 0x29 gives 0xE9 with length 2. Continuation
    // bytes and the string's end are not checked, so the text must be valid UTF-8.
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xE0) return {((lead & 0x1F) << 6) | (b(i + 1) & 0x3F), 2};
    if (lead < 0xF0)
        return {((lead & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F), 3};
    return {((lead & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                (b(i + 3) & 0x3F),
            4};
}

// The code points of Unicode's White_Space property, which is wider than std::isspace: it also
// takes next line, the no-break spaces, the ideographic space and the typographic spaces.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_unicode(std::string_view s) {
    while (!s.empty()) {
        // Whole code points are removed from the front, so a multi-byte space such as U+3000 goes
        // as one unit.
        const auto [c, n] = code_point_at(s, 0);
        if (!is_white_space(c)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the last code point's lead byte. A
        // trailing U+3000 (E3 80 80) moves start back two bytes and removes all three.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(code_point_at(s, start).first)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// ---- times

// Whole seconds since 1970 of the path's modification time; nothing when it is unknown or earlier.
std::optional<std::uint64_t> unix_mtime(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // to_sys moves file_clock's time onto system_clock's 1970 epoch, and a negative count there
    // means a time before 1970.
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    if (since_epoch.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Prefers mod.cpp's time and falls back to the folder's own. It gives 0 when neither is known, and
// check_mods_with_versions reads 0 as unknown, never as a mismatch.
std::uint64_t local_time_of(const fs::path& folder) {
    if (const auto t = unix_mtime(folder / "mod.cpp")) return *t;
    return unix_mtime(folder).value_or(0);
}

// ---- shared pieces

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::string version_text(const std::optional<std::string>& version) {
    return version ? "Some(" + orven::quoted(*version) + ")" : "None";
}

double download_progress(const SteamClient& client, std::uint64_t item) {
    const auto info = client.download_info(item);
    // No info, or a total of 0, gives 0 and keeps the division away from zero; 25 of 200 bytes
    // gives 12.5.
    if (!info || info->total == 0) return 0;
    return static_cast<double>(info->downloaded) / static_cast<double>(info->total) * 100.0;
}

// What Steam's item state gives every status alike: subscribed, downloading with its progress,
// and Steam's own update flag. Answers the state's bits for what the caller decides itself.
std::uint32_t read_item_state(const SteamClient& client, std::uint64_t item, ModStatus& status) {
    // The installed bit is not read here, because each caller combines it with the mods_path
    // folder in its own way; the raw bits are returned for that.
    const std::uint32_t bits = client.item_state(item);
    status.subscribed = (bits & steam::kItemSubscribed) != 0;
    status.downloading = (bits & steam::kItemDownloading) != 0;
    status.needs_update = (bits & steam::kItemNeedsUpdate) != 0;
    // Progress is asked for only while the downloading bit is set; otherwise it stays 0.
    if (status.downloading) status.download_progress = download_progress(client, item);
    return bits;
}

// The folder of the mod under mods_path when it is present (a directory).
std::optional<fs::path> present_folder(const std::string& mods_path, const std::string& id) {
    if (!mod_folder_present(mods_path, id)) return std::nullopt;
    return mod_folder(mods_path, id);
}

Json object_of(const std::vector<std::pair<std::string, Json>>& entries) {
    Json out = Json::object();
    for (const auto& [key, value] : entries)
        out[key] = value;  // a repeated id keeps the last entry
    return out;
}

// ---- the commands

bool check_mod(AppState& state, const std::string& id) {
    std::lock_guard lock(state.mutex);
    return mod_folder_exists(state.settings.mods_path, id);
}

Json check_all_mods(AppState& state, const std::vector<std::string>& ids) {
    std::lock_guard lock(state.mutex);
    Json out = Json::object();
    // An id repeated in the list collapses into one key with the same answer.
    for (const auto& id : ids) out[id] = mod_folder_exists(state.settings.mods_path, id);
    return out;
}

Json check_mods_with_versions(AppState& state, SteamSlot& slot, const std::vector<ModInfo>& mods) {
    std::lock_guard state_lock(state.mutex);
    log_line("[CheckMods] Checking " + std::to_string(mods.size()) + " mods for updates");
    std::lock_guard steam_lock(slot.mutex);
    std::vector<std::pair<std::string, Json>> entries;
    for (const auto& mod : mods) {
        ModStatus status;
        // Without a present folder, the folder and version stay empty and local_time stays 0.
        const auto folder = present_folder(state.settings.mods_path, mod.workshop_id);
        std::uint64_t local_time = 0;
        if (folder) {
            status.folder = path_utf8(*folder);
            status.local_version = read_mod_version(*folder);
            local_time = local_time_of(*folder);
        }
        std::uint32_t bits = 0;
        std::uint32_t workshop_time = 0;
        // With no connection, the bits and workshop_time stay 0, so the mod is never installed or
        // mismatched, even when its folder is present.
        if (slot.connection) {
            // An id that does not parse skips Steam but still gets its entry, whereas
            // steam_check_all_mods drops such an id.
            if (const auto item = parse_workshop_id(mod.workshop_id)) {
                // The page asks this command first, so its percentage moves only when this
                // answer carries the download's progress too.
                bits = read_item_state(slot.connection->client, *item, status);
                if (const auto info = slot.connection->client.install_info(*item))
                    workshop_time = info->time_stamp;
            }
        }
        // A mismatch needs both times known and Steam's install stamp to be later. Local 1000 with
        // workshop 1500 is a mismatch; a local time of 0 never is.
        status.version_mismatch = local_time != 0 && workshop_time != 0 &&
                                  workshop_time > static_cast<std::uint32_t>(local_time);
        // Installed needs both the folder under mods_path and Steam's installed bit.
        status.installed = folder.has_value() && (bits & steam::kItemInstalled) != 0;
        const bool steam_needs_update = status.needs_update;
        status.needs_update = steam_needs_update || status.version_mismatch;
        log_line("[CheckMods] Mod " + mod.workshop_id + ": installed=" + flag(status.installed) +
                 ", version=" + version_text(status.local_version) + ", steam_needs_update=" +
                 flag(steam_needs_update) + ", local_time=" + std::to_string(local_time) +
                 ", workshop_time=" + std::to_string(workshop_time) +
                 ", final_needs_update=" + flag(status.needs_update));
        entries.emplace_back(mod.workshop_id, mod_status_to_json(status));
    }
    return object_of(entries);
}

Json steam_check_all_mods(AppState& state, SteamSlot& slot, const std::vector<std::string>& ids) {
    std::lock_guard state_lock(state.mutex);
    const std::string& mods_path = state.settings.mods_path;
    log_line("[CheckMods] Checking " + std::to_string(ids.size()) + " mods, path: " + mods_path);
    std::lock_guard steam_lock(slot.mutex);
    std::vector<std::pair<std::string, Json>> entries;
    // Without Steam, installed means only that the folder is present; subscribed, downloading and
    // needs_update stay false.
    if (!slot.connection) {
        log_line("[CheckMods] Steam not available, checking folders only");
        for (const auto& id : ids) {
            ModStatus status;
            const auto folder = present_folder(mods_path, id);
            if (folder) {
                status.installed = true;
                status.folder = path_utf8(*folder);
                status.local_version = read_mod_version(*folder);
            }
            log_line("[CheckMods] Mod " + id + ": folder_exists=" + flag(folder.has_value()) +
                     ", version=" + version_text(status.local_version));
            entries.emplace_back(id, mod_status_to_json(status));
        }
        return object_of(entries);
    }
    const SteamClient& client = slot.connection->client;
    for (const auto& id : ids) {
        const auto item = parse_workshop_id(id);
        // An id that does not parse is left out of the answer entirely.
        if (!item) continue;
        ModStatus status;
        const std::uint32_t bits = read_item_state(client, *item, status);
        const auto folder = present_folder(mods_path, id);
        const bool steam_installed = (bits & steam::kItemInstalled) != 0;
        status.installed = steam_installed && folder.has_value();
        if (folder) status.local_version = read_mod_version(*folder);
        log_line("[CheckMods] Mod " + id + ": steam=" + flag(steam_installed) +
                 ", folder=" + flag(folder.has_value()) + ", final=" + flag(status.installed) +
                 ", version=" + version_text(status.local_version) +
                 ", needs_update=" + flag(status.needs_update));
        if (status.installed) {
            // The folder and size come from Steam's install info, so folder holds Steam's path
            // here, while local_version was read from the mods_path folder.
            if (const auto info = client.install_info(*item)) {
                status.folder = info->folder;
                status.size_on_disk = info->size_on_disk;
            }
        }
        entries.emplace_back(id, mod_status_to_json(status));
    }
    return object_of(entries);
}

Json steam_mod_status(SteamSlot& slot, const std::string& id) {
    // The id is checked before the slot lock is taken. A bad id, or a missing connection, throws
    // CommandError instead of answering.
    const auto item = parse_workshop_id(id);
    if (!item) throw CommandError("Invalid workshop ID");
    std::lock_guard lock(slot.mutex);
    if (!slot.connection) throw CommandError("Steam not initialized");
    const SteamClient& client = slot.connection->client;
    ModStatus status;
    // Here installed rests on Steam's bit alone; no mods_path folder is consulted.
    status.installed = (read_item_state(client, *item, status) & steam::kItemInstalled) != 0;
    if (status.installed) {
        if (const auto info = client.install_info(*item)) {
            status.folder = info->folder;
            status.size_on_disk = info->size_on_disk;
            // The version comes from mod.cpp in Steam's install folder, whose UTF-8 text is turned
            // into a path.
            status.local_version = read_mod_version(utf8_path(info->folder));
        }
    }
    return mod_status_to_json(status);
}

}  // namespace

Json mod_status_to_json(const ModStatus& s) {
    // Every field is always written, the optional ones through json_or_null, so each mod's object
    // carries the same keys.
    Json j = Json::object();
    j["installed"] = s.installed;
    j["subscribed"] = s.subscribed;
    j["downloading"] = s.downloading;
    j["needs_update"] = s.needs_update;
    j["download_progress"] = s.download_progress;
    j["size_on_disk"] = s.size_on_disk;
    j["folder"] = json_or_null(s.folder);
    j["local_version"] = json_or_null(s.local_version);
    j["workshop_version"] = json_or_null(s.workshop_version);
    j["version_mismatch"] = s.version_mismatch;
    return j;
}

namespace {

// A path whose last part is a file's name with its extension: "JM/CF/scripts/Data/Version.hpp".
bool names_a_file(std::string_view value) {
    // Either slash counts as a separator. A value without one is a bare name and never counts as a
    // file path.
    const std::size_t separator = value.find_last_of("/\\");
    if (separator == std::string_view::npos) return false;
    const std::string_view last = value.substr(separator + 1);
    const std::size_t dot = last.rfind('.');
    // The extension must be 1 to 4 characters, all letters, after a dot that is not the name's
    // first character: in "Version.hpp" the extension "hpp" passes.
    if (dot == std::string_view::npos || dot == 0 || last.size() - dot - 1 == 0 ||
        last.size() - dot - 1 > 4)
        return false;
    for (const char c : last.substr(dot + 1))
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    // "1.28.b" is a version that merely has dots; a file's own name has a letter in it.
    const std::string_view stem = last.substr(0, dot);
    // For "x/1.28.b" the extension "b" passes, but the stem "1.28" has no letter, so the value is
    // not taken for a file.
    for (const char c : stem)
        if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return false;
}

}  // namespace

std::optional<std::string> read_mod_version(const fs::path& folder) {
    const fs::path file = folder / "mod.cpp";
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    const auto content = read_file(file);
    // Unreadable or non-UTF-8 content gives nothing. The UTF-8 check is what lets trim_unicode
    // decode each line without bounds checks.
    if (!content || !platform::is_utf8(*content)) return std::nullopt;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The text is split on \n and one trailing \r is dropped, so files with CRLF line ends
        // read the same.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // After trimming, a line such as version = "1.2"; passes the key test below, while
        // versionPath = … fails because "Path" follows the key instead of "=".
        line = trim_unicode(line);
        // The version key alone: versionPath, versionFile and the like are other keys.
        if (!line.starts_with("version") || !trim_unicode(line.substr(7)).starts_with('='))
            continue;
        // The value lies between the first and the last quote on the line. A line with a single
        // quote is skipped, and the search goes on.
        const std::size_t first = line.find('"');
        const std::size_t last = line.rfind('"');
        if (first == std::string_view::npos || last == first) continue;
        const std::string_view value = line.substr(first + 1, last - first - 1);
        // Frameworks point the key at the file that holds their version; a path is no version.
        if (names_a_file(value)) continue;
        return std::string(value);
    }
    return std::nullopt;
}

std::vector<Command> mod_state_commands(const SteamSlotSource& slot) {
    // Each lambda reads its named arguments. The Steam rows capture the slot source, call it on
    // each request and carry Slot::Steam.
    return {
        {"check_mod", Mode::Sync, kWorkshopIdArg,
         [](const Args& a) { return Json(check_mod(a.state(), a.text("workshopId"))); }},
        {"check_all_mods", Mode::Sync, kWorkshopIdsArg,
         [](const Args& a) { return check_all_mods(a.state(), a.text_list("workshopIds")); }},
        {"check_mods_with_versions",
         Mode::Sync,
         {{"mods", Kind::ModInfoList}},
         [slot](const Args& a) {
             return check_mods_with_versions(a.state(), slot(),
                                             a.list<ModInfo>("mods", read_mod_info));
         },
         Slot::Steam},
        {"steam_check_all_mods", Mode::Sync, kWorkshopIdsArg,
         [slot](const Args& a) {
             return steam_check_all_mods(a.state(), slot(), a.text_list("workshopIds"));
         },
         Slot::Steam},
        {"steam_mod_status", Mode::Sync, kWorkshopIdArg,
         [slot](const Args& a) { return steam_mod_status(slot(), a.text("workshopId")); },
         Slot::Steam},
    };
}

}  // namespace orven
