#include "workshop/mod_actions.hpp"

#include <string>

#include "core/mod_refs.hpp"
#include "core/settings.hpp"
#include "platform/process.hpp"
#include "platform/remove_tree.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "workshop/steam_connection.hpp"

namespace orven {
namespace {
namespace fs = std::filesystem;

const std::string kAppId(STEAM_APP_ID_TEXT);

// Throws CommandError for an id that parse_workshop_id rejects. The single-id callers run it
// before taking any lock, so a bad id fails without touching the slot or the app state.
std::uint64_t workshop_item(const std::string& id) {
    const auto item = parse_workshop_id(id);
    if (!item) throw CommandError("Invalid workshop ID");
    return *item;
}

// Every caller here holds slot.mutex for as long as it uses the returned reference.
const SteamConnection& connected(SteamSlot& slot) {
    if (!slot.connection) throw CommandError("Steam not initialized");
    return *slot.connection;
}

using ItemCall = std::optional<steam::SteamAPICall> (SteamClient::*)(std::uint64_t) const;

// A subscribe-like request whose outcome arrives later through the pump.
void request(const SteamConnection& steam, ItemCall call, std::uint64_t item,
             CompletionHandler handler) {
    // When the client gives back no call handle, nothing is registered and the handler never runs,
    // so that outcome is not logged.
    if (const auto handle = (steam.client.*call)(item)) {
        steam.pump.register_completion(*handle, std::move(handler));
    }
}

Json subscribe(SteamSlot& slot, const std::string& id, bool subscribing) {
    const std::uint64_t item = workshop_item(id);
    std::lock_guard lock(slot.mutex);
    const SteamConnection& steam = connected(slot);
    if (subscribing) {
        log_line("[Steam] Subscribing to mod " + std::to_string(item));
        request(steam, &SteamClient::subscribe_item, item, log_subscribe_result);
    } else {
        log_line("[Steam] Unsubscribing from mod " + std::to_string(item));
        request(steam, &SteamClient::unsubscribe_item, item, log_unsubscribe_result);
    }
    // Returns true once the request is sent, not when Steam confirms it; the handler logs the
    // result later.
    return true;
}

// Asks for each id that passes the workshop-id rule; `ask` tells whether a request was made.
template <class Ask>
std::uint32_t for_each_item(const std::vector<std::string>& ids, Ask ask) {
    // Example: three ids, one of which fails parse_workshop_id, with ask always true, give 2. The
    // invalid id is skipped without error.
    std::uint32_t count = 0;
    for (const auto& id : ids) {
        const auto item = parse_workshop_id(id);
        if (item && ask(*item)) ++count;
    }
    return count;
}

Json subscribe_all(SteamSlot& slot, const std::vector<std::string>& ids) {
    std::lock_guard lock(slot.mutex);
    const SteamConnection& steam = connected(slot);
    const std::uint32_t count = for_each_item(ids, [&](std::uint64_t item) {
        // Counted even when the client gives back no handle, because the lambda returns true
        // either way.
        request(steam, &SteamClient::subscribe_item, item, ignore_result);
        return true;
    });
    log_line("[Steam] Subscribed to " + std::to_string(count) + " mods");
    return count;
}

Json download_all(SteamSlot& slot, const std::vector<std::string>& ids) {
    std::lock_guard lock(slot.mutex);
    const SteamConnection& steam = connected(slot);
    const std::uint32_t count = for_each_item(ids, [&](std::uint64_t item) {
        // Installed and up to date: nothing to fetch.
        const std::uint32_t bits = steam.client.item_state(item);
        // Masking both bits and comparing with kItemInstalled alone skips only items that are
        // installed with no update pending. An installed item that needs an update keeps both
        // bits, which differ from kItemInstalled, so it is downloaded; an item that is not
        // installed is downloaded too.
        if ((bits & (steam::kItemInstalled | steam::kItemNeedsUpdate)) == steam::kItemInstalled) {
            return false;
        }
        steam.client.download_item(item, false);  // counted whatever it answers
        return true;
    });
    log_line("[Steam] Started downloading " + std::to_string(count) + " mods");
    return count;
}

Json download_mod(SteamSlot& slot, const std::string& id, bool high_priority) {
    const std::uint64_t item = workshop_item(id);
    std::lock_guard lock(slot.mutex);
    const SteamConnection& steam = connected(slot);
    log_line("[Steam] Downloading mod " + std::to_string(item) +
             " (priority: " + (high_priority ? "true" : "false") + ")");
    // The client's answer to download_item is the command's result.
    return steam.client.download_item(item, high_priority);
}

Json repair_mod(SteamSlot& slot, const std::string& id) {
    const std::uint64_t item = workshop_item(id);
    // The raw id text is logged and put into the link below; workshop_item has already accepted
    // it.
    log_line("[RepairMod] Checking and repairing mod " + id);
    std::lock_guard lock(slot.mutex);
    if (!slot.connection) {
        log_line("[RepairMod] Steam not available, using protocol");
        (void)platform::open_with_system("steam://workshop/downloaditem/" + kAppId + "/" + id);
        return true;
    }
    const SteamConnection& steam = *slot.connection;
    const std::uint32_t bits = steam.client.item_state(item);
    log_line("[RepairMod] Mod " + id +
             " state: installed=" + ((bits & steam::kItemInstalled) ? "true" : "false") +
             ", needs_update=" + ((bits & steam::kItemNeedsUpdate) ? "true" : "false"));
    // A high-priority download is tried first. When the client refuses it, the item is subscribed
    // to again and that outcome is ignored.
    if (steam.client.download_item(item, true)) {
        log_line("[RepairMod] Download/update started for mod " + id);
    } else {
        log_line("[RepairMod] Fallback: resubscribing to mod " + id);
        request(steam, &SteamClient::subscribe_item, item, ignore_result);
    }
    return true;
}

Json get_steam_id(SteamSlot& slot) {
    std::lock_guard lock(slot.mutex);
    // Fails the same way whether there is no connection or the client reports no id.
    const auto id = slot.connection ? slot.connection->client.steam_id() : std::nullopt;
    if (!id) throw CommandError("Steam not available");
    // The id goes back as decimal text, not as a number.
    return std::to_string(*id);
}

// The mod's folder under the configured mods folder, for a valid id; AppState must be held.
fs::path folder_of(const AppState& state, const std::string& id) {
    // An empty mods path fails with CommandError before any folder path is built.
    if (state.settings.mods_path.empty()) throw CommandError("Путь к модам не настроен");
    return *mod_folder(state.settings.mods_path, id);  // a valid id is one plain name
}

Json open_mod_folder(AppState& state, const std::string& id) {
    // The call is made only to check the id and its value is unused; the folder is looked up by
    // the id text itself.
    workshop_item(id);
    std::lock_guard lock(state.mutex);
    const fs::path path = folder_of(state, id);
    // A missing folder is an error here, whereas delete_mod_folder treats it as already done.
    if (!mod_folder_exists(state.settings.mods_path, id)) {
        throw CommandError("Папка мода не найдена: " + path_utf8(path));
    }
    (void)platform::open_with_system(path_utf8(path));
    log_line("[OpenFolder] Opened: " + path_utf8(path));
    return true;
}

Json delete_mod_folder(AppState& state, const std::string& id) {
    workshop_item(id);
    std::lock_guard lock(state.mutex);
    const fs::path path = folder_of(state, id);
    // Deleting a folder that is already gone succeeds, so the command can be repeated.
    if (!mod_folder_exists(state.settings.mods_path, id)) return true;
    // A failed removal puts remove_tree's error text into the CommandError.
    if (const auto removed = platform::remove_tree(path); !removed.ok())
        throw CommandError("Ошибка удаления: " + removed.error());
    log_line("[DeleteMod] Deleted: " + path_utf8(path));
    return true;
}

// The id goes into a link only when it is a workshop id, so a remote text cannot make the
// handler open some other link.
Json open_item_link(const std::string& prefix, const std::string& id) {
    // An id that fails the check is dropped without a message, and the row still answers true.
    if (parse_workshop_id(id)) (void)platform::open_with_system(prefix + id);
    return true;
}

}  // namespace

std::vector<Command> mod_action_commands(const SteamSlotSource& slot) {
    // Rows tagged Slot::Steam reach Steam through slot. The two folder rows read AppState from
    // their arguments, and the link rows use neither. Only the three link rows run as Mode::Async.
    return {
        {"steam_subscribe", Mode::Sync, kWorkshopIdArg,
         [slot](const Args& a) { return subscribe(slot(), a.text("workshopId"), true); },
         Slot::Steam},
        {"steam_unsubscribe", Mode::Sync, kWorkshopIdArg,
         [slot](const Args& a) { return subscribe(slot(), a.text("workshopId"), false); },
         Slot::Steam},
        {"steam_subscribe_all", Mode::Sync, kWorkshopIdsArg,
         [slot](const Args& a) { return subscribe_all(slot(), a.text_list("workshopIds")); },
         Slot::Steam},
        {"steam_download_mod",
         Mode::Sync,
         {{"workshopId", Kind::Text}, {"highPriority", Kind::Bool}},
         [slot](const Args& a) {
             const auto id = a.text("workshopId");  // arguments are read in their order
             return download_mod(slot(), id, a.boolean("highPriority"));
         },
         Slot::Steam},
        {"steam_download_all", Mode::Sync, kWorkshopIdsArg,
         [slot](const Args& a) { return download_all(slot(), a.text_list("workshopIds")); },
         Slot::Steam},
        {"repair_mod", Mode::Sync, kWorkshopIdArg,
         [slot](const Args& a) { return repair_mod(slot(), a.text("workshopId")); }, Slot::Steam},
        {"get_steam_id", Mode::Sync, [slot](const Args&) { return get_steam_id(slot()); },
         Slot::Steam},
        {"open_mod_folder", Mode::Sync, kWorkshopIdArg,
         [](const Args& a) { return open_mod_folder(a.state(), a.text("workshopId")); }},
        {"delete_mod_folder", Mode::Sync, kWorkshopIdArg,
         [](const Args& a) { return delete_mod_folder(a.state(), a.text("workshopId")); }},
        {"subscribe_mod", Mode::Async, kWorkshopIdArg,
         [](const Args& a) { return open_item_link("steam://subscribe/", a.text("workshopId")); }},
        {"open_workshop", Mode::Async, kWorkshopIdArg,
         [](const Args& a) {
             return open_item_link("steam://url/CommunityFilePage/", a.text("workshopId"));
         }},
        {"update_mods_via_steam", Mode::Async,
         [](const Args&) {
             (void)platform::open_with_system("steam://validate/" + kAppId);
             return Json(true);
         }},
    };
}

}  // namespace orven
