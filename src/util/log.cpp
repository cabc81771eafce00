#include "util/log.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/chars.hpp"
#include "util/secret.hpp"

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
std::unique_ptr<FileSink> g_file;    // under g_log_mutex
std::vector<std::string> g_secrets;  // under g_log_mutex

fs::path g_folder;  // this run's log folder, under g_log_mutex; empty: no log file

bool companion_name(std::string_view name) {
    return !name.empty() &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
}

// "launcher[.<age>][.<companion>].log"
fs::path run_file(const fs::path& folder, int age, std::string_view companion = {}) {
    std::string name = "launcher";
    if (age > 0) {
        name += '.';
        name += std::to_string(age);
    }
    if (!companion.empty()) {
        name += '.';
        name += companion;
    }
    return folder / (name + ".log");
}

// The companions' names found in the folder, whatever run they belong to.
std::vector<std::string> companions_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("launcher.") || !name.ends_with(".log")) continue;
        name = name.substr(9, name.size() - 13);
        if (const auto dot = name.find('.');
            dot != std::string::npos && name.find_first_not_of("0123456789") == dot)
            name.erase(0, dot + 1);
        if (companion_name(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// The oldest kept run whose writer has ended goes; each younger one moves one place up, this
// run's name left free, and the companions of each run move with it. A file is never renamed
// over another (one that could not be removed, or one open elsewhere on Windows): the moves stop
// there and this run joins "launcher.log".
void rotate(const fs::path& folder, int kept_runs,
            const std::function<bool(const fs::path&)>& writer_runs) {
    int gap = kept_runs - 1;
    while (gap >= 0 && writer_runs && writer_runs(run_file(folder, gap))) --gap;
    if (gap < 0) return;
    std::vector<std::string> kinds = companions_in(folder);
    kinds.emplace_back();
    for (const auto& kind : kinds) {
        std::error_code ec;
        fs::remove(run_file(folder, gap, kind), ec);
        for (int age = gap - 1; age >= 0; --age) {
            const fs::path from = run_file(folder, age, kind);
            if (!fs::exists(fs::symlink_status(from, ec))) continue;
            const fs::path to = run_file(folder, age + 1, kind);
            if (fs::exists(fs::symlink_status(to, ec))) break;
            fs::rename(from, to, ec);
            if (ec) break;
        }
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

// Whatever a caller hands in (a peer's name, a server's reply), one call makes one line, and no
// secret shows in it.
std::string as_written(std::string_view line) {
    std::string text(line);
    for (const auto& secret : g_secrets) text = mask_secret(text, secret);
    return log_safe(text);
}

void write_line(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(g_log_mutex);
    const std::string text = as_written(line);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    write_to_file(text);
}
}  // namespace

void log_line(std::string_view line) {
    write_line(stdout, line);
}
void log_error(std::string_view line) {
    write_line(stderr, line);
}

void add_log_secret(std::string_view secret) {
    if (secret.empty()) return;
    std::lock_guard lock(g_log_mutex);
    if (std::find(g_secrets.begin(), g_secrets.end(), secret) == g_secrets.end())
        g_secrets.emplace_back(secret);
}

bool start_log_file(LogFileOptions options) {
    std::lock_guard lock(g_log_mutex);
    g_file.reset();
    g_folder.clear();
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
        g_folder = options.folder;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void stop_log_file() {
    std::lock_guard lock(g_log_mutex);
    g_file.reset();
    g_folder.clear();
}

fs::path run_log_companion(std::string_view name) {
    std::lock_guard lock(g_log_mutex);
    if (g_folder.empty() || !companion_name(name)) return {};
    return run_file(g_folder, 0, name);
}

std::string log_summary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Never halfway through a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace orven
