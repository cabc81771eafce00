#include "platform/game_start.hpp"

namespace orven::platform {

std::variant<GameStarter, std::string> game_starter(const std::filesystem::path& game_folder,
                                                    const std::filesystem::path&) {
    return GameStarter{game_folder / "DayZ_BE.exe", {}, false};
}

}  // namespace orven::platform
