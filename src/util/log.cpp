#include "util/log.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace orven {
namespace {
namespace fs = std::filesystem;

// Room kept at the end of a full file for the line that says so.
constexpr std::uintmax_t kClosingRoom = 160;

struct FileSink {
    std::ofstream out;
    std::uintmax_t written = 0;
    std::uintmax_t max_bytes = 0;
    std::function<std::string()> stamp;
    std::shared_ptr<void> writer_mark;  // held while the file is written
};

std::mutex g_log_mutex;
std::unique_ptr<FileSink> g_file;  // under g_log_mutex

fs::path run_file(const fs::path& folder, int age) {
    if (age == 0) return folder / std::string(kLogFileName);
    return folder / ("launcher." + std::to_string(age) + ".log");
}

// The oldest kept run whose writer has ended goes; each younger one moves one place up, this
// run's name left free. A file is never renamed over another (one that could not be removed,
// or one open elsewhere on Windows): the moves stop there and this run joins "launcher.log".
void rotate(const fs::path& folder, int kept_runs,
            const std::function<bool(const fs::path&)>& writer_runs) {
    std::error_code ec;
    int gap = kept_runs - 1;
    while (gap >= 0 && writer_runs && writer_runs(run_file(folder, gap))) --gap;
    if (gap < 0) return;
    fs::remove(run_file(folder, gap), ec);
    for (int age = gap - 1; age >= 0; --age) {
        const fs::path from = run_file(folder, age);
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        const fs::path to = run_file(folder, age + 1);
        if (fs::exists(fs::symlink_status(to, ec))) return;
        fs::rename(from, to, ec);
        if (ec) return;
    }
}

bool put(FileSink& file, const std::string& record) {
    file.out.write(record.data(), static_cast<std::streamsize>(record.size()));
    file.out.flush();
    file.written += record.size();
    return static_cast<bool>(file.out);
}

// A file that fails or is full is closed; the streams go on.
void write_to_file(std::string_view line) {
    if (!g_file) return;
    FileSink& file = *g_file;
    try {
        const std::string stamp = file.stamp ? file.stamp() + " " : std::string();
        std::string record = stamp;
        record += line;
        record += '\n';
        if (file.written + record.size() + kClosingRoom > file.max_bytes) {
            (void)put(file, stamp + "[Log] The log of this run is full (" +
                                std::to_string(file.max_bytes) +
                                " bytes): later lines reach the standard streams only\n");
            g_file.reset();
            return;
        }
        if (!put(file, record)) g_file.reset();
    } catch (const std::exception&) {
        g_file.reset();
    }
}

void write_line(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(g_log_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    write_to_file(line);
}
}  // namespace

void log_line(std::string_view line) {
    write_line(stdout, line);
}
void log_error(std::string_view line) {
    write_line(stderr, line);
}

bool start_log_file(LogFileOptions options) {
    std::lock_guard lock(g_log_mutex);
    g_file.reset();
    try {
        std::error_code ec;
        fs::create_directories(options.folder, ec);
        if (options.rotate) {
            rotate(options.folder, options.kept_runs < 1 ? 1 : options.kept_runs,
                   options.writer_runs);
        }
        auto file = std::make_unique<FileSink>();
        // Appended to, never cut: where the last run's file could not be moved (another
        // launcher's, open on Windows), its lines stay.
        const fs::path path = run_file(options.folder, 0);
        file->out.open(path, std::ios::binary | std::ios::app);
        if (!file->out) return false;
        if (options.mark_writer) file->writer_mark = options.mark_writer(path);
        file->max_bytes = options.max_bytes;
        file->stamp = std::move(options.stamp);
        g_file = std::move(file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void stop_log_file() {
    std::lock_guard lock(g_log_mutex);
    g_file.reset();
}

std::string log_summary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Never halfway through a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace orven
