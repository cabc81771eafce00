// The Windows build without the update facility library: the page's update check is then answered
// "Command plugin:updater|check not found", which the page only logs.

#include "shell/facility.hpp"

namespace orven {

std::vector<Facility> updater_facilities() { return {}; }

}  // namespace orven
