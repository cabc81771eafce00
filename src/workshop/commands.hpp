#pragma once
// The commands this module answers.

#include <functional>
#include <vector>

#include "util/command.hpp"

namespace orven {

struct SteamSlot;
// Where a command finds its Steam slot: STEAM_CLIENT in the program, a slot of their own in tests.
using SteamSlotSource = std::function<SteamSlot&()>;

std::vector<Command> workshop_commands();
std::vector<Command> workshop_commands_for(const SteamSlotSource& slot);

// Fills STEAM_CLIENT at start-up; always returns, leaving a connection or nothing.
void init_steam_client();

}  // namespace orven
