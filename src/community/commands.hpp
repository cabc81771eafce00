#pragma once
// The commands this module answers.

#include <vector>

#include "util/command.hpp"

namespace orven {

std::vector<Command> community_commands();

// Fills DISCORD_CLIENT at start-up with one connection attempt; always returns.
void init_discord_client();

}  // namespace orven
