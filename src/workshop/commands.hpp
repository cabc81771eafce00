#pragma once
// The commands this module answers.

#include <functional>
#include <vector>

#include "util/command.hpp"

namespace orven {

struct SteamSlot;
// Where a command finds its Steam slot: STEAM_CLIENT in the program, a slot of their own in tests.
using SteamSlotSource = std::function<SteamSlot&()>;

// The arguments most of the module's rows read.
inline const std::vector<Param> kWorkshopIdArg{{"workshopId", Kind::Text}};
inline const std::vector<Param> kWorkshopIdsArg{{"workshopIds", Kind::TextList}};

std::vector<Command> workshop_commands();
std::vector<Command> workshop_commands_for(const SteamSlotSource& slot);

// Fills STEAM_CLIENT at start-up; always returns, leaving a connection or nothing.
void init_steam_client();

// Around a game that the Steam client starts: the connection is given up right before Steam is
// asked, and made again as at start once the game has ended (a running check that no
// longer sees it, or the next Steam command after that).
void release_steam_for_game(std::function<bool()> game_running);
void steam_game_checked(bool running);
// Steam could not be asked after all: the connection comes back at once.
void steam_game_not_started();

}  // namespace orven
