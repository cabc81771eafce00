#include "core/commands.hpp"

namespace orven {

std::vector<Command> core_commands() { return {}; }

}  // namespace orven
