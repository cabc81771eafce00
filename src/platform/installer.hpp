#pragma once
// What the updater needs of the OS: a private place for the installer, the installer's start,
// on Linux the program file's replacement and the package manager's road.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

// Creates a new folder under `parent` that only the current user can enter (Linux: mode 0700;
// Windows: inside the user's own temporary folder), named `prefix` and 16 random hexadecimal
// digits on both systems. Never reuses an existing one.
Maybe<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                              std::string_view prefix);

// Each half's own step of make_private_dir: the folder made, or there already, or failed.
enum class NewDir { Made, Exists, Failed };
NewDir create_private_dir(const std::filesystem::path& dir);

// The whole of a regular file of at most `max_bytes`, opened without following a link at its
// end and without waiting on a pipe or device: nothing when it is anything else. For a path a
// less trusted process named.
Maybe<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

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
// temp_sibling's name, so that a start that finds it knows whether its writer runs), shown to
// `accept` (which may run it), then renamed over it, so the file is whole at every moment. When
// writing fails or `accept` refuses, the old file is untouched and the written one gone.
// Linux only (Windows updates go through an installer).
Outcome replace_program_file(const std::filesystem::path& program, std::string_view bytes,
                             const std::function<Outcome(const std::filesystem::path&)>& accept);

// Done when this user could put a new file in place of the program (its folder is writable),
// else why not. Asked before an update is fetched. Linux only.
Outcome program_file_replaceable(const std::filesystem::path& program);

// Whether `path` lies on a file system mounted read-only (the image of an AppImage or Flatpak).
bool on_read_only_file_system(const std::filesystem::path& path);

// The file's resolved path when only root could have put it there or could change it: the file
// and every folder above it are root's and writable by nobody else (a sticky folder, /tmp, is
// fine: nobody else may rename what root made in it). Nothing otherwise. Linux only.
Maybe<std::filesystem::path> root_owned_program(const std::filesystem::path& path);

// The program a bare name starts, looked up in PATH's absolute folders only (".", "bin" and
// empty entries never count), and only where root_owned_program takes it; the first such one,
// resolved. Nothing when there is none. Linux only.
Maybe<std::filesystem::path> find_root_owned_program(std::string_view name);

// Runs argv[0] (a path) with the rest as its arguments and waits for it, as every child starts
// (the three standard descriptors only, default signals) and in a session of its own, so that
// the end of this program or its session does not stop it: standard input on the null device,
// output and errors appended to `output` (created owner-only; empty: this program's own
// standard output and error). `environment` null: what started programs get. The exit code
// (128 + the signal's number for a killed child); nothing when it could not be started.
// Linux only.
Maybe<int> run_and_wait(const std::vector<std::string>& argv, const std::filesystem::path& output,
                        const std::vector<std::string>* environment = nullptr);

struct ChildExit {
    int status = -1;     // the exit code; 128 + the signal's number for a killed child
    std::string output;  // its standard output, the first 4 KiB
};

// Runs argv[0] (a path) and waits at most `deadline` for it to end; after that it is killed
// (status 128 + SIGKILL). Standard input and error on the null device. Nothing when it could
// not be started. Linux only.
Maybe<ChildExit> run_bounded(const std::vector<std::string>& argv,
                             std::chrono::milliseconds deadline);

// Starts a program through the system shell: verb "open", the parameter text as given,
// shown normally, not waited for.
Outcome shell_open_program(const std::filesystem::path& program, const std::string& parameters);

// The system's MSI installer program (System32\msiexec.exe).
std::filesystem::path msiexec_path();

}  // namespace orven::platform
