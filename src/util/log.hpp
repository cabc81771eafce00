#pragma once
// One-line diagnostics. Writing never fails a command: errors on the stream are ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orven {

// A line on standard output, e.g. log_line("[Launch] Запуск игры"). Whatever the text holds, it
// is one line: controls and line separators are written escaped (log_safe, util/chars.hpp).
void log_line(std::string_view line);
// A line on standard error (warnings while setting up Steam, start-up failures).
void log_error(std::string_view line);
// A text that no later line shows, in any form (mask_secret, util/secret.hpp): the FTP password.
void add_log_secret(std::string_view secret);

// What a log line keeps of a peer's text: its first `limit` bytes (never half a character), then
// "… (N bytes)" with the whole size. Shorter texts stay whole.
inline constexpr std::size_t kLogSummaryBytes = 1024;
std::string log_summary(std::string_view text, std::size_t limit = kLogSummaryBytes);

// The run's log file, for a player to send: "launcher.log" in `folder`, the runs before it as
// "launcher.1.log" and on, the oldest dropped. A file whose writer still runs (another launcher,
// orven-cli) is never dropped or written over: the oldest file of a run that ended goes instead,
// and when every kept file's writer runs, this run's lines join "launcher.log".
struct LogFileOptions {
    std::filesystem::path folder;
    int kept_runs = 5;  // this run's file included
    std::uintmax_t max_bytes = 4 * 1024 * 1024;
    std::function<std::string()> stamp;  // put before each line in the file
    // Whether a process still writes the file; without it every earlier run counts as ended.
    std::function<bool(const std::filesystem::path&)> writer_runs = {};
    // What this run holds while it writes its file, for another process's writer_runs.
    std::function<std::shared_ptr<void>(const std::filesystem::path&)> mark_writer = {};
    // False: the lines join the current "launcher.log" and no file moves (a start that only
    // says why it ends, beside a launcher that runs).
    bool rotate = true;
};
inline constexpr std::string_view kLogFileName = "launcher.log";

// From here on every line of log_line and log_error also goes to the file, after its stamp; the
// streams keep the bare lines. False when the file cannot be opened; the lines still reach the
// streams, as they do once a write to the file fails or the run's file is full.
bool start_log_file(LogFileOptions options);
// Closes the file; lines reach the streams only.
void stop_log_file();

// A file beside this run's log for what another program of this run says (the package
// manager): "launcher.<name>.log", moved along with the run's log as later runs start
// ("launcher.1.<name>.log" and on) and dropped with it. `name` is lower-case letters and
// hyphens. Empty when this run has no log file.
std::filesystem::path run_log_companion(std::string_view name);

}  // namespace orven
