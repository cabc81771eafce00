#pragma once
// Where things are on this machine.

#include <filesystem>

#include "platform/outcome.hpp"

namespace orven::platform {

// The user's roaming application-data folder: FOLDERID_RoamingAppData on Windows,
// $XDG_CONFIG_HOME or ~/.config on Linux. Nothing when it cannot be determined.
Maybe<std::filesystem::path> roaming_app_data_dir();

// Where the user's programs keep state that is not settings (logs): FOLDERID_LocalAppData on
// Windows, $XDG_STATE_HOME or ~/.local/state on Linux. Nothing when it cannot be determined.
Maybe<std::filesystem::path> local_state_dir();

// The running program's own file.
Maybe<std::filesystem::path> executable_path();

// Makes writes to a closed pipe fail instead of ending the process (no-op on Windows).
void ignore_broken_pipe();

}  // namespace orven::platform
