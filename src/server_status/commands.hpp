#pragma once
// The commands this module answers.

#include <vector>

#include "util/command.hpp"

namespace orven {

std::vector<Command> server_status_commands();

}  // namespace orven
