/*
 * Tests the run's log file. start_log_file opens launcher.log in the given folder, log_line and
 * log_error echo each line to stdout or stderr and append it to the file after a stamp, and
 * stop_log_file closes the file. The fixture runs everything in a fresh temporary folder and stops
 * logging and deletes that folder in TearDown. The cases cover rotation that keeps a fixed number
 * of older runs, files whose writer still runs, a joining run, the byte cap, an unwritable folder
 * and the folder's location. In the positional options used here, the second and third values act
 * as the number of files kept and the byte cap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/startup.hpp"
#include "support/files.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

namespace fs = std::filesystem;

using test::lines_of;

// Runs start_log_file, log_line and stop_log_file against a fresh temporary folder, and removes
// that folder after every test.
class LogFile : public ::testing::Test {
  protected:
    // Stops logging first so that the open file does not block removal of the folder.
    void TearDown() override {
        stop_log_file();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // One run of the program: its log file opened, `lines` written, the file closed.
    void run(const std::vector<std::string>& lines, LogFileOptions options = {}) {
        options.folder = folder_;
        // A fixed "T" stamp keeps file contents exact, so tests can compare whole files.
        if (!options.stamp) options.stamp = [] { return std::string("T"); };
        ASSERT_TRUE(start_log_file(std::move(options)));
        ::testing::internal::CaptureStdout();
        for (const auto& line : lines) log_line(line);
        (void)::testing::internal::GetCapturedStdout();
        stop_log_file();
    }
    std::string file(const std::string& name) const {
        return read_file(folder_ / name).value_or("<missing>");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder_))
            out.push_back(path_utf8(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_ = test::make_temp_dir("log");
    // The folder sits two levels below the temporary directory, so start_log_file has to create
    // it.
    fs::path folder_ = dir_ / "state" / "OrvenLauncher";
};

TEST_F(LogFile, EachLineGoesToTheFileAfterItsStampAndToTheStreamsBare) {
    // The real stamp is used here. The regex below expects a date, a time with milliseconds and a
    // UTC offset, followed by one space.
    ASSERT_TRUE(start_log_file({folder_, 5, 1 << 20, log_time_stamp}));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    log_line("[Launch] Game path: C:\\Games\\DayZ");
    log_error("[Steam] Failed to initialize: NoSteamClient(\"\")");
    log_line("[Launch] Ник Вася");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Launch] Game path: C:\\Games\\DayZ\n[Launch] Ник Вася\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Steam] Failed to initialize: NoSteamClient(\"\")\n");
    stop_log_file();
    // Written after the file is closed, so it reaches only the stream; the file must still hold
    // exactly three lines.
    log_line("[Launch] after the file was closed");

    const auto lines = lines_of(file("launcher.log"));
    ASSERT_EQ(lines.size(), 3u) << file("launcher.log");
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d )");
    const char* bare[] = {"[Launch] Game path: C:\\Games\\DayZ",
                          "[Steam] Failed to initialize: NoSteamClient(\"\")", "[Launch] Ник Вася"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines[i], m, stamp, std::regex_constants::match_continuous))
            << lines[i];
        EXPECT_EQ(lines[i].substr(m.length()), bare[i]);
    }
}

TEST_F(LogFile, TheLastRunsAreKeptNewestFirstAndOlderOnesGo) {
    // Five runs with three kept: each start shifts launcher.log to .1 and .1 to .2, and the oldest
    // file drops out.
    for (int n = 1; n <= 5; ++n) run({"run " + std::to_string(n)}, {{}, 3, 1 << 20, {}});
    EXPECT_EQ(names(),
              (std::vector<std::string>{"launcher.1.log", "launcher.2.log", "launcher.log"}));
    EXPECT_EQ(file("launcher.log"), "T run 5\n");
    EXPECT_EQ(file("launcher.1.log"), "T run 4\n");
    EXPECT_EQ(file("launcher.2.log"), "T run 3\n");
}

// Three runs kept, then a fourth while the writers of some earlier files still run: the oldest
// file of a run that ended goes, and no running writer's file is removed or written over.
TEST_F(LogFile, AFileWhoseWriterRunsIsNeitherDroppedNorWrittenOver) {
    const struct {
        std::vector<std::string> running;
        std::vector<std::pair<std::string, std::string>> after;  // name, content
    } cases[] = {
        {{},
         {{"launcher.1.log", "T run 3\n"},
          {"launcher.2.log", "T run 2\n"},
          {"launcher.log", "T run 4\n"}}},
        {{"run 1"},
         {{"launcher.1.log", "T run 3\n"},
          {"launcher.2.log", "T run 1\n"},
          {"launcher.log", "T run 4\n"}}},
        {{"run 2"},
         {{"launcher.1.log", "T run 3\n"},
          {"launcher.2.log", "T run 2\n"},
          {"launcher.log", "T run 4\n"}}},
        {{"run 1", "run 2"},
         {{"launcher.1.log", "T run 2\n"},
          {"launcher.2.log", "T run 1\n"},
          {"launcher.log", "T run 4\n"}}},
        {{"run 1", "run 2", "run 3"},
         {{"launcher.1.log", "T run 2\n"},
          {"launcher.2.log", "T run 1\n"},
          {"launcher.log", "T run 3\nT run 4\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.running));
        // Each case starts from an empty folder, and the three runs leave launcher.log with run 3,
        // .1 with run 2 and .2 with run 1.
        fs::remove_all(folder_);
        for (int n = 1; n <= 3; ++n) run({"run " + std::to_string(n)}, {{}, 3, 1 << 20, {}});
        LogFileOptions options{folder_, 3, 1 << 20, [] { return std::string("T"); }};
        // A file counts as still written when its text contains the line of a run listed as
        // running.
        options.writer_runs = [&](const fs::path& path) {
            const std::string text = read_file(path).value_or("");
            return std::any_of(c.running.begin(), c.running.end(), [&](const std::string& r) {
                return text.find(r) != std::string::npos;
            });
        };
        // The weak pointer shows whether the launcher keeps the mark it got for launcher.log alive
        // exactly while the file is open.
        std::weak_ptr<void> held;
        options.mark_writer = [&](const fs::path& path) {
            EXPECT_EQ(path, folder_ / "launcher.log");
            auto mark = std::make_shared<int>(0);
            held = mark;
            return std::shared_ptr<void>(mark);
        };
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(start_log_file(std::move(options)));
        log_line("run 4");
        EXPECT_FALSE(held.expired()) << "held while the file is written";
        stop_log_file();
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(held.expired());
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& name : names()) after.emplace_back(name, file(name));
        // With run 1 running, for example, .2 cannot go, so run 2's file, the oldest ended one, is
        // dropped. With all three running, launcher.log cannot be moved, so run 4 appends to it.
        EXPECT_EQ(after, c.after);
    }
}

// A start that only says why it ends joins the running launcher's file and moves none.
TEST_F(LogFile, AJoiningRunAddsToTheCurrentFileAndMovesNone) {
    run({"run 1"});
    run({"run 2"});
    // rotate = false leaves launcher.log (run 2) and launcher.1.log (run 1) where they are, and
    // "joined" is appended to the current file.
    LogFileOptions options{{}, 5, 1 << 20, {}};
    options.rotate = false;
    run({"joined"}, options);
    EXPECT_EQ(names(), (std::vector<std::string>{"launcher.1.log", "launcher.log"}));
    EXPECT_EQ(file("launcher.log"), "T run 2\nT joined\n");
}

TEST_F(LogFile, ARunsFileStopsAtItsCapWithALineThatSaysSo) {
    std::vector<std::string> lines;
    for (int n = 0; n < 200; ++n) lines.push_back("[QueryServer] line " + std::to_string(n));
    // A 1000-byte cap: lines are written whole until the next line would not fit with the closing
    // notice, which is then the file's last line.
    run(lines, {{}, 5, 1000, {}});
    const std::string text = file("launcher.log");
    EXPECT_LE(text.size(), 1000u);
    const auto kept = lines_of(text);
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.front(), "T [QueryServer] line 0");
    EXPECT_EQ(kept.back(),
              "T [Log] The log of this run is full (1000 bytes): later lines reach the standard "
              "streams only");
    // Whole lines only, in order, up to the cut.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        EXPECT_EQ(kept[i], "T [QueryServer] line " + std::to_string(i));
}

TEST_F(LogFile, AFolderThatCannotBeWrittenLeavesTheStreamsAsTheyWere) {
    // A plain file where the folder should be.
    fs::create_directories(folder_.parent_path());
    ASSERT_TRUE(write_file(folder_, "x"));
    // start_log_file reports failure, and log_line then still prints to stdout without touching
    // the plain file.
    EXPECT_FALSE(start_log_file({folder_, 5, 1 << 20, {}}));
    ::testing::internal::CaptureStdout();
    log_line("[Launch] still here");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Launch] still here\n");
    EXPECT_EQ(read_file(folder_), "x");
}

// On Unix an absolute XDG_STATE_HOME is used; a relative one falls back to HOME/.local/state. On
// Windows the folder is under LOCALAPPDATA.
TEST(LogFolder, IsTheLocalStateFolder) {
    const fs::path dir = test::make_temp_dir("state");
#ifndef _WIN32
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string kept = old ? old : "";
    test::set_env("XDG_STATE_HOME", dir.string());
    EXPECT_EQ(log_dir(), dir / "OrvenLauncher");
    // A relative value is no XDG folder: the home's default.
    test::set_env("XDG_STATE_HOME", "relative/state");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(log_dir(), fs::path(home) / ".local" / "state" / "OrvenLauncher");
    // Sets the old value back, and removes the variable if it was not set before.
    test::set_env("XDG_STATE_HOME", kept);
    if (!old) test::unset_env("XDG_STATE_HOME");
#else
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(fs::weakly_canonical(*log_dir()),
              fs::weakly_canonical(fs::path(local) / "OrvenLauncher"));
#endif
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orven
