#pragma once
// What the updater needs of the OS: a private place for the installer, the installer's start,
// and on Linux the program file's replacement.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

// Creates a new folder under `parent` that only the current user can enter (Linux: mode 0700;
// Windows: inside the user's own temporary folder). Never reuses an existing one.
Maybe<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                              std::string_view prefix);

// Writes a file that must not exist yet (exclusive create), owner-only where the OS says so.
Outcome write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A file kept open for reading only while it lives; on Windows nobody else may write, rename or
// delete the file meanwhile.
class HeldFile {
  public:
    virtual ~HeldFile() = default;
};

// Writes a new file as write_new_file does, opens it again for reading only and checks that it
// holds `bytes` still: from then until the hold goes, the file is the one written (an installer
// checked before it is started). Nothing when any step fails.
std::unique_ptr<HeldFile> write_held_file(const std::filesystem::path& path,
                                          std::string_view bytes);

// Puts `bytes` in place of the program file: written beside it with the old file's mode (under
// temp_sibling's name, so that a start that finds it knows whether its writer runs), then
// renamed over it, so the file is whole at every moment. On failure the old file is untouched.
// Linux only (Windows updates go through an installer).
Outcome replace_program_file(const std::filesystem::path& program, std::string_view bytes);

// Done when this user could put a new file in place of the program (its folder is writable),
// else why not. Asked before an update is fetched. Linux only.
Outcome program_file_replaceable(const std::filesystem::path& program);

// Whether `path` lies on a file system mounted read-only (the image of an AppImage or Flatpak).
bool on_read_only_file_system(const std::filesystem::path& path);

// The program a bare name starts, looked up on PATH; nothing when there is none.
Maybe<std::filesystem::path> find_on_path(std::string_view name);

struct ChildExit {
    int status = -1;     // the exit code; 128 + the signal's number for a killed child
    std::string output;  // standard output and error together, the last 16 KiB of them
};

// Runs argv[0] (a path) with the rest as its arguments and waits for it, standard input on the
// null device. Nothing when it could not be started. Linux only.
Maybe<ChildExit> run_and_wait(const std::vector<std::string>& argv);

// Starts a program through the system shell: verb "open", the parameter text as given,
// shown normally, not waited for.
Outcome shell_open_program(const std::filesystem::path& program, const std::string& parameters);

// The system's MSI installer program (System32\msiexec.exe).
std::filesystem::path msiexec_path();

}  // namespace orven::platform
