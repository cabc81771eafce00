#pragma once
// The commands this module answers.

#include <vector>

#include "util/command.hpp"

namespace orven {

std::vector<Command> workshop_commands();

// Fills STEAM_CLIENT at start-up; always returns, leaving a connection or nothing.
void init_steam_client();

}  // namespace orven
