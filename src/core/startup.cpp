/*
 * Sets up this run's log file and clears what killed earlier runs left behind. log_dir comes from
 * the platform's local state folder, and log_time_stamp formats local time with its UTC offset.
 * open_run_log hands both, plus the platform's writer checks, to start_log_file. start_run_log and
 * join_running_log differ only in whether the log rotates.
 */
#include "core/startup.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/settings.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "platform/system.hpp"
#include "platform/writer_lock.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven {

std::optional<std::filesystem::path> log_dir() {
    const auto state = platform::local_state_dir();
    if (!state) return std::nullopt;
    return *state / "OrvenLauncher";
}

std::string log_time_stamp() {
    const auto t = platform::local_time(std::chrono::system_clock::now());
    // The sign is printed apart from the magnitude, so an offset of -90 minutes gives "-01:30"
    // rather than a negative hour with negative minutes.
    const int offset = std::abs(t.utc_offset_minutes);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

namespace {

void open_run_log(bool rotate) {
    const auto folder = log_dir();
    if (!folder) return;
    LogFileOptions options;
    options.folder = *folder;
    options.stamp = log_time_stamp;
    options.writer_runs = platform::writer_runs;
    options.mark_writer = platform::mark_as_written;
    options.rotate = rotate;
    if (!start_log_file(std::move(options)))
        log_error("[Log] No log file: " + path_utf8(*folder) + " cannot be written");
}

}  // namespace

void start_run_log() {
    open_run_log(true);
}

void join_running_log() {
    open_run_log(false);
}

void remove_leftovers_of_earlier_runs() {
    remove_settings_leftovers();
    const auto program = platform::executable_path();
    // Without a known program path or parent folder there is nowhere to look for updater
    // leftovers, so only the settings leftovers are removed.
    if (!program || !program->has_parent_path()) return;
    remove_leftovers(
        program->parent_path(),
        [&](std::string_view name) { return platform::is_abandoned_temp_sibling(*program, name); },
        "[Updater]");
}

}  // namespace orven
