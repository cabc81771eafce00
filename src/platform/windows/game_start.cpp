/*
 * game_starter names a fixed program inside the game folder with no arguments and ignores its
 * second path; start_game spawns that program detached.
 */
#include "platform/game_start.hpp"

#include "platform/process.hpp"

namespace orven::platform {

std::variant<GameStarter, std::string> game_starter(const std::filesystem::path& game_folder,
                                                    const std::filesystem::path&) {
    return GameStarter{game_folder / "DayZ_BE.exe", {}, false};
}

Outcome start_game(const GameStarter& starter) {
    return spawn_detached(starter.program, starter.args, {});
}

}  // namespace orven::platform
