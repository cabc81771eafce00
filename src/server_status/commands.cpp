#include "server_status/commands.hpp"

namespace orven {

std::vector<Command> server_status_commands() { return {}; }

}  // namespace orven
