#pragma once
// What the start does before the settings are loaded: the run's log file, and what earlier runs
// left behind. Both run only once this launcher is the one that goes on (after any hand-over to
// a running one), so that they never move or remove what a running launcher still uses.

#include <filesystem>
#include <optional>
#include <string>

namespace orven {

// The log folder: "OrvenLauncher" in the local state folder (~/.local/state or
// %LOCALAPPDATA%); nothing when the system gives none.
std::optional<std::filesystem::path> log_dir();
// "2026-12-17 09:36:49.123 +03:00": the time in front of each line of the log file.
std::string log_time_stamp();

// Opens this run's log file in log_dir(); a launcher that cannot write one runs on without.
void start_run_log();
// For a start that only says why it ends while a launcher runs: its lines join the running
// launcher's log file, and no file moves.
void join_running_log();

// The temporary files of a settings write and of a program update that a killed process left.
void remove_leftovers_of_earlier_runs();

}  // namespace orven
