#pragma once
// Child processes and the system handler. Never through a shell: an argument vector.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

// Runs a program, waits for it, and gives its standard output (decoded as UTF-8 with invalid
// bytes replaced; on Windows, output that is not UTF-8 is read in the OEM code page). Nothing
// when it cannot be started. argv[0] is the program: a bare name is looked up on PATH on Linux
// and only in the system folders (System32, then the Windows folder) on Windows. Standard
// input and error go to the null device. Windows: CREATE_NO_WINDOW.
Maybe<std::string> run_capture(const std::vector<std::string>& argv);

// Starts a program without waiting (children reaped, no inherited descriptors besides the
// standard streams). A bare program name is looked up as for run_capture. An empty
// working_dir keeps the current one. A failure gives the system's description of the error.
Outcome spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir);

// Linux: as spawn_detached, with all three standard streams on the null device. For a program
// that may outlive the launcher and writes a lot (a Steam client started cold by the launcher):
// its lines must not mix with ours, and it must not die of SIGPIPE once ours are closed.
Outcome spawn_detached_quiet(const std::filesystem::path& program,
                             const std::vector<std::string>& args);

// Opens a URL (steam://, https://) or a folder with the system handler
// (ShellExecuteW / xdg-open with the target as its one argument). Fails when the handler
// could not be started.
Outcome open_with_system(const std::string& target);

}  // namespace orven::platform
