#pragma once
// What the system knows about running programs and installed software.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace orven::platform {

// The running processes with this image name as text, one line each, the name first.
// Windows: the output of `tasklist /FI "IMAGENAME eq NAME" /NH`. Linux: one line
// "NAME PID" for every live /proc entry whose command name or argv[0] file name is NAME
// (a Windows game under Proton). Nothing when the list cannot be taken.
Maybe<std::string> process_listing(const std::string& image_name);

// Linux: whether the Steam client's launch chain for the app runs, `reaper SteamLaunch
// AppId=N … -- …`. Steam keeps it from the moment it starts the launch until the game has ended;
// the game itself may come minutes later (the compatibility layer is prepared first). Windows:
// false.
bool steam_launch_running(std::string_view app_id);

// The output of `reg query HKLM\SOFTWARE\WOW6432Node\Valve\Steam /v InstallPath`.
// Nothing when reg cannot be started, and on systems without a registry.
Maybe<std::string> steam_registry_output();

// The user's home folder; nothing when it cannot be determined.
Maybe<std::filesystem::path> home_dir();

enum class HostFamily { Windows, Unix };
HostFamily host_family();

}  // namespace orven::platform
