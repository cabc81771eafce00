#pragma once
// Starting the game, telling whether it runs, and handing links to the system.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mod_refs.hpp"
#include "util/json.hpp"

namespace orven {

struct AppState;

// What the game start and the running check tell the launcher's own Steam connection, where the
// Steam client starts the game.
struct SteamHooks {
    std::function<void()> release;      // right before the Steam client is asked
    std::function<void()> not_started;  // it could not be asked after all
    std::function<void(bool running)> checked;
};

// The launch_game command: the game of the stored game folder (DayZ_BE.exe, or the Steam client
// asked to run it) with the server, the nickname and the mod folders that exist. Throws
// CommandError with the user-facing text; a refusal the player can mend (a nickname Steam would
// split, a mod that could not be linked) begins with "[refused:<code>] ".
Json launch_game(AppState& state, const std::string& server_ip, std::uint16_t server_port,
                 const std::vector<ModInfo>& mods, const SteamHooks& steam = {});

// A mod's link in the game folder, for a game under Steam's compatibility layer: "@" and the
// workshop id in base 36, short so that -mod= stays short, the same on every launch. Nothing
// for an id that is not a workshop number.
std::optional<std::string> mod_link_name(std::string_view workshop_id);

enum class ModLink { Reused, Made, Refused };
enum class LinkRefusal { None, NameTaken, ReadOnly, Other };
struct PlacedLink {
    ModLink result;
    std::string reason;  // the system's, when Refused
    LinkRefusal why = LinkRefusal::None;
};
// Makes `link` a link to `target`: a missing one is created and a link of that name pointing
// elsewhere is replaced; a real file or folder of that name is never touched (Refused), nor is
// anything when the link cannot be made.
PlacedLink place_mod_link(const std::filesystem::path& link, const std::filesystem::path& target);

// The nickname as the game gets it: apostrophes and double quotes removed, nothing else.
std::string game_nickname(std::string_view nickname);

// Whether a process listing (tasklist's output, or its Linux counterpart) names the game.
bool listing_shows_game(std::string_view listing);
// The game runs, or on Linux Steam's launch chain for it does (from the request until the game
// has ended).
bool is_game_running();

// Only web, mail and telephone links are handed to the system handler from the page.
bool is_openable_link(std::string_view url);

}  // namespace orven
