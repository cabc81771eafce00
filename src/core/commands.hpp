#pragma once
// The commands this module answers.

#include <vector>

#include "util/command.hpp"

namespace orven {

std::vector<Command> core_commands();

}  // namespace orven
