#pragma once
// The process environment.

#include <string>
#include <vector>

namespace orven::platform {

// Sets (or replaces) a variable for this process and the libraries it loads. Linux: the
// programs the launcher starts get the value the user had before, or none (the Steam client
// and the game must not take the launcher's own SteamAppId for theirs). Windows: children
// inherit it.
void set_environment(const std::string& name, const std::string& value);

// Linux: sets a variable for this process and the web engine's helper processes, which read it
// when they start, unless it is set already. The programs the launcher starts itself (Steam,
// the game, an opener) do not get it: it tunes the engine, not them.
void set_engine_environment(const std::string& name, const std::string& value);

// Linux: this process's environment with every variable it set for itself back as the user had
// it (or gone). What started programs get.
std::vector<std::string> started_program_environment();

}  // namespace orven::platform
