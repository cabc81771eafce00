#pragma once
// What the page asks for a server's mods: subscribe, download, repair, open, delete, and the
// steam:// links that work without a Steam connection.

#include <vector>

#include "workshop/commands.hpp"

namespace orven {

// steam_subscribe … get_steam_id, open_mod_folder, delete_mod_folder, subscribe_mod,
// open_workshop, update_mods_via_steam.
std::vector<Command> mod_action_commands(const SteamSlotSource& slot);

}  // namespace orven
