#pragma once
// The commands this module answers.

#include <vector>

#include "core/launch.hpp"
#include "util/command.hpp"

namespace orven {

// `steam`: what the game start tells the Steam connection (nothing when empty).
std::vector<Command> core_commands(const SteamHooks& steam = {});

}  // namespace orven
