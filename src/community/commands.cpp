#include "community/commands.hpp"

namespace orven {

std::vector<Command> community_commands() { return {}; }

void init_discord_client() {}

}  // namespace orven
