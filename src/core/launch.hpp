#pragma once
// Starting the game, telling whether it runs, and handing links to the system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "workshop/mod_refs.hpp"

namespace orven {

struct AppState;

// The launch_game command: DayZ_BE.exe of the stored game folder with the server, the
// nickname and the mod folders that exist. Throws CommandError with the user-facing text.
Json launch_game(AppState& state, const std::string& server_ip, std::uint16_t server_port,
                 const std::vector<ModInfo>& mods);

// The nickname as the game gets it: apostrophes and double quotes removed, nothing else.
std::string game_nickname(std::string_view nickname);

// Whether a process listing (tasklist's output, or its Linux counterpart) names the game.
bool listing_shows_game(std::string_view listing);
bool is_game_running();

// Only web, mail and telephone links are handed to the system handler from the page.
bool is_openable_link(std::string_view url);

}  // namespace orven
