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

// Sets a variable for this process and the web engine, which reads it when it starts, unless
// it is set already (then the user's own value stays, for everyone). The programs the launcher
// starts itself (Steam, the game, an installer, ping, an opener) do not get it: it tunes the
// engine, not them.
void set_engine_environment(const std::string& name, const std::string& value);

// Linux: this process's environment with every variable it set for itself back as the user had
// it (or gone). What started programs get (the engine's helper processes start later, so the
// engine's variables stay set).
std::vector<std::string> started_program_environment();

// Windows: takes back what set_engine_environment added, once the engine has started with it.
// The system shell starts programs with this process's own environment and cannot be given
// another, so a started program is kept from the variables only by their absence.
void forget_engine_environment();

}  // namespace orven::platform
