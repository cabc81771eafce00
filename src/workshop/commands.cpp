#include "workshop/commands.hpp"

namespace orven {

std::vector<Command> workshop_commands() { return {}; }

void init_steam_client() {}

}  // namespace orven
