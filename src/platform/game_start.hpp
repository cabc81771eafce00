#pragma once
// How this system starts the game.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

struct GameStarter {
    std::filesystem::path program;
    std::vector<std::string> args;  // before the game's own arguments
    // The Steam client runs the game under its compatibility layer: the game cannot read this
    // system's paths in -mod=, and the client must not count the launcher as the running game.
    bool through_steam = false;
};

// Windows: the game folder's DayZ_BE.exe. Linux: the Steam client asked to run app 221100
// (`-applaunch 221100`): the Steam folder's steam.sh, else `steam` on PATH, else the Steam
// Flatpak (`flatpak run com.valvesoftware.Steam`); the Flatpak first when the Steam folder is
// the Flatpak's own (and then only the Flatpak); `snap run steam` alone when it is the Snap's.
// Without any, a plain English reason naming what was looked for.
std::variant<GameStarter, std::string> game_starter(const std::filesystem::path& game_folder,
                                                    const std::filesystem::path& steam_folder);

// Starts it without waiting; the system's description of the failure when it cannot be. The
// Steam client gets the null device for its standard streams (it outlives the launcher, and
// writes a lot); the game keeps ours.
Outcome start_game(const GameStarter& starter);

}  // namespace orven::platform
