#pragma once
// What the page asks for a server's mods: subscribe, download, repair, open, delete, and the
// steam:// links that work without a Steam connection.

#include <vector>

#include "workshop/commands.hpp"

namespace orven {

// Their rows in the command table.
std::vector<Command> mod_action_commands(const SteamSlotSource& slot);

}  // namespace orven
