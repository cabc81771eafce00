// The program's start on a player's machine, through orven-cli (the same start-up as the
// window's): what it finds in the settings folder, what earlier runs left, and its log file.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "community/ftp_peer.hpp"
#include "core/settings.hpp"
#include "support/child.hpp"
#include "util/fs.hpp"

namespace orven {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    std::vector<std::string> lines;    // everything on standard output
    std::vector<std::string> answers;  // the OK and ERR lines
    int status = -1;
    long peak_kib = 0;
};

class Start : public ::testing::Test {
  protected:
    // Runs orven-cli with this test's home; `script` lines go through --script. A start that
    // blocks fails the test at the deadline instead of hanging it.
    CliRun cli(const std::vector<std::string>& args, std::size_t answers,
               std::vector<std::string> env = {}, const std::string& script = "",
               const std::string& program = testing::orven_cli()) {
        env.push_back("HOME=" + dir.str());
        env.push_back("XDG_CONFIG_HOME=" + config.string());
        env.push_back("XDG_STATE_HOME=" + state.string());
        env.push_back("XDG_RUNTIME_DIR=" + dir.str());
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!script.empty()) {
            write_file(dir.path / "script.txt", script);
            argv = {"/bin/sh", "-c", "exec \"$0\" --script < \"$1\"", program,
                    (dir.path / "script.txt").string()};
        }
        testing::Child child(argv, env);
        CliRun r;
        while (r.answers.size() < answers) {
            const std::string line = child.read_line(std::chrono::seconds(60));
            r.lines.push_back(line);
            if (line.starts_with("OK ") || line.starts_with("ERR ")) r.answers.push_back(line);
        }
        const std::string rest = child.read_all();
        for (const auto& line : testing::lines_of(rest)) r.lines.push_back(line);
        rusage usage{};
        r.status = child.wait(&usage);
        r.peak_kib = usage.ru_maxrss;
        return r;
    }
    static bool has_line(const CliRun& r, const std::string& line) {
        return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
    }
    std::vector<std::string> settings_entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(settings_folder))
            out.push_back(path_utf8(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TempDir dir;
    fs::path config = dir.path / "config";
    fs::path state = dir.path / "state";
    fs::path settings_folder = config / "OrvenLauncher";
    fs::path settings_file = settings_folder / "settings.json";
};

constexpr const char* kDefaults =
    R"(OK {"game_path":"","mods_path":"","steam_path":"","nickname":""})";

// What a player's machine may hold as settings.json: none of it holds the start up or is read
// whole; the program runs on the defaults, and the first save keeps it aside as it was.
TEST_F(Start, AnUnreadableSettingsFileIsKeptAsideAtTheFirstSaveAndNeverBlocksTheStart) {
    const std::string good = settings_to_json_pretty({"C:\\DayZ", "m", "s", "Старый_Ник"});
    const auto text = [&](std::string content) {
        return [&, content] { ASSERT_TRUE(write_file(settings_file, content)); };
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool regular;
    } cases[] = {
        {"a byte-order mark", text("\xEF\xBB\xBF" + good), true},
        // "Старый" in the Windows Cyrillic code page.
        {"cp1251",
         text("{\"game_path\":\"\",\"mods_path\":\"\",\"steam_path\":\"\","
              "\"nickname\":\"\xD1\xF2\xE0\xF0\xFB\xE9\"}"),
         true},
        {"cut", text(good.substr(0, good.size() / 2)), true},
        {"a trailing comma",
         text(R"({"game_path":"","mods_path":"","steam_path":"","nickname":"x",})"), true},
        {"a number for a path",
         text(R"({"game_path":1,"mods_path":"","steam_path":"","nickname":""})"), true},
        {"100 MiB (the good text and blanks)",
         [&] {
             std::ofstream out(settings_file, std::ios::binary);
             out << good;
             const std::string blanks(1 << 20, ' ');
             for (int i = 0; i < 100; ++i) out << blanks;
         },
         true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings_file.c_str(), 0600), 0); }, false},
        {"a folder",
         [&] {
             fs::create_directories(settings_file);
             ASSERT_TRUE(write_file(settings_file / "inside.txt", "player's"));
         },
         false},
    };
    // What a start with a small file costs, to tell a file read whole.
    fs::create_directories(settings_folder);
    ASSERT_TRUE(write_file(settings_file, good));
    const long small_peak = cli({"get_settings"}, 1).peak_kib;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(settings_folder);
        fs::create_directories(settings_folder);
        c.make();
        const fs::path copy = dir.path / "copy";
        fs::remove_all(copy);
        if (c.regular) fs::copy_file(settings_file, copy);

        const CliRun r =
            cli({}, 3, {}, "get_settings\nsave_nickname {\"nickname\":\"Новый\"}\nget_settings\n");
        ASSERT_EQ(r.answers.size(), 3u);
        EXPECT_EQ(r.answers[0], kDefaults);
        EXPECT_EQ(r.answers[2],
                  R"(OK {"game_path":"","mods_path":"","steam_path":"","nickname":"Новый"})");
        EXPECT_LT(r.peak_kib, small_peak + 50 * 1024) << "the file was read into memory";

        const auto entries = settings_entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], "settings.json");
        const fs::path aside = settings_folder / entries[1];
        EXPECT_TRUE(
            std::regex_match(entries[1], std::regex(R"(settings\.json\.unreadable-\d{8}-\d{6})")))
            << entries[1];
        EXPECT_TRUE(has_line(r, "[Settings] The settings file could not be read; it is kept as \"" +
                                    aside.string() + "\""));
        if (c.regular) {
            EXPECT_TRUE(same_content(aside, copy)) << "kept byte for byte";
        } else if (fs::is_directory(aside)) {
            EXPECT_EQ(read_file(aside / "inside.txt"), "player's");
        } else {
            EXPECT_TRUE(fs::is_fifo(aside));
        }
        EXPECT_EQ(read_file(settings_file), settings_to_json_pretty({"", "", "", "Новый"}));
    }
}

TEST_F(Start, AReadableFileIsWrittenOverWithNothingKeptAside) {
    fs::create_directories(settings_folder);
    ASSERT_TRUE(
        write_file(settings_file,
                   R"({"nickname":"a","extra":1,"steam_path":"","mods_path":"","game_path":""})"));
    const CliRun r = cli({"save_nickname", R"({"nickname":"b"})"}, 1);
    EXPECT_EQ(r.answers, std::vector<std::string>{"OK true"});
    EXPECT_EQ(settings_entries(), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(read_file(settings_file), settings_to_json_pretty({"", "", "", "b"}));
}

// A kill during a settings write or an update leaves a temporary file: the next start removes
// those and nothing else; a settings file or a program another process is writing at that
// moment stays.
TEST_F(Start, WhatKilledRunsLeftIsRemovedAtTheNextStart) {
    fs::create_directories(settings_folder);
    // A program folder of the test's own: the build's is shared with every other test's starts.
    const fs::path program_folder = dir.path / "program";
    fs::create_directories(program_folder);
    fs::copy_file(testing::orven_cli(), program_folder / "orven-cli");
    // Writers that no longer run: a child this test waited for, and an id no system gives.
    const pid_t ended = test::ended_process_id();
    const std::string running = std::to_string(getpid());
    const std::vector<fs::path> leftovers = {
        settings_folder / (".settings.json." + std::to_string(ended) + "-1.tmp"),
        settings_folder / ".settings.json.99999999999-80.tmp",
        program_folder / (".orven-cli." + std::to_string(ended) + "-1.tmp"),
    };
    const std::vector<fs::path> kept = {
        settings_folder / (".settings.json." + running + "-3.tmp"),
        settings_folder / ".settings.json.4242-x.tmp",
        settings_folder / (".other.json." + std::to_string(ended) + "-1.tmp"),
        settings_folder / ("settings.json." + std::to_string(ended) + "-1.tmp"),
        // An update this test's process is writing, and one of another program's name.
        program_folder / (".orven-cli." + running + "-2.tmp"),
        program_folder / (".orven-launcher." + std::to_string(ended) + "-1.tmp"),
        // An earlier version's name says nothing of its writer: it may run still.
        program_folder / ".orven-cli.update-Ab12Cd",
    };
    for (const auto& path : leftovers) ASSERT_TRUE(write_file(path, "cut"));
    for (const auto& path : kept) ASSERT_TRUE(write_file(path, "not ours"));
    // A folder of such a name is not a file we wrote.
    fs::create_directories(settings_folder / ".settings.json.5-5.tmp");

    const CliRun r = cli({"get_settings"}, 1, {}, "", (program_folder / "orven-cli").string());
    EXPECT_EQ(r.answers, std::vector<std::string>{kDefaults});
    for (const auto& path : leftovers) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_TRUE(
            has_line(r, (path.parent_path() == program_folder ? "[Updater]" : "[Settings]") +
                            std::string(" Removed a leftover file: ") + path.string()))
            << path;
    }
    for (const auto& path : kept) EXPECT_EQ(read_file(path), "not ours") << path;
    EXPECT_TRUE(fs::is_directory(settings_folder / ".settings.json.5-5.tmp"));
}

// A launcher that runs while orven-cli starts again and again: its log file is never removed,
// and its later lines still reach a file the player can send. Runs that ended go as before.
TEST_F(Start, ALogFileWhoseWriterRunsOutlivesEveryRotation) {
    const fs::path logs = state / "OrvenLauncher";
    const auto log_files = [&] {
        std::vector<std::string> texts;
        for (const auto& e : fs::directory_iterator(logs)) texts.push_back(*read_file(e.path()));
        return texts;
    };
    const auto holding = [&](const std::string& text) {
        const auto texts = log_files();
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(text) != std::string::npos;
        });
    };
    std::vector<std::string> env = {"HOME=" + dir.str(), "XDG_CONFIG_HOME=" + config.string(),
                                    "XDG_STATE_HOME=" + state.string(),
                                    "XDG_RUNTIME_DIR=" + dir.str()};
    testing::Child running({testing::orven_cli(), "--script"}, env, testing::Child::Input::Pipe);
    const auto answer = [&] {
        for (;;) {
            const std::string line = running.read_line(std::chrono::seconds(60));
            if (line.starts_with("OK ") || line.starts_with("ERR ")) return line;
        }
    };
    ASSERT_TRUE(running.write_input("save_nickname {\"nickname\":\"Running-1\"}\n"));
    ASSERT_EQ(answer(), "OK true");

    const std::string saved =
        R"(OK {"game_path":"","mods_path":"","steam_path":"","nickname":"Running-1"})";
    for (int run = 0; run < 7; ++run) {
        EXPECT_EQ(cli({"get_settings"}, 1).answers, std::vector<std::string>{saved});
    }
    // Five files: the running launcher's and the last four runs'.
    EXPECT_EQ(log_files().size(), 5u);
    EXPECT_EQ(holding(" OK true\n"), 1) << "the running launcher's file was removed";

    ASSERT_TRUE(running.write_input("get_settings\n"));
    EXPECT_EQ(answer(), saved);
    running.close_input();
    EXPECT_EQ(running.wait(), 0);
    // Its first answer and its last are in one file.
    const auto texts = log_files();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& t) {
                                return t.find(" OK true\n") != std::string::npos &&
                                       t.find(" " + saved + "\n") != std::string::npos;
                            }),
              1);
}

// Two runs: a delivery, then one with a wrong password. Each run's lines are in its own file,
// each line after its time, and neither password is in either file.
TEST_F(Start, TheLogFileHoldsEachRunsLinesWithTimesAndNeverTheFtpPassword) {
    testing::FtpPeer peer(dir);
    const auto account = peer.account();
    const std::string wrong = "Wrong-Пароль-7731";
    const auto env = [&](const std::string& password) {
        return std::vector<std::string>{"ORVEN_SHOP_FTP_ADDRESS=" + account.address,
                                        "ORVEN_SHOP_FTP_USER=" + account.user,
                                        "ORVEN_SHOP_FTP_PASSWORD=" + password};
    };
    const std::string purchase =
        R"({"steamId":"76561198000000001","purchaseId":"P1","productName":"n","productType":"other","productData":null})";
    EXPECT_EQ(cli({"ftp_add_purchase", purchase}, 1, env(account.password)).answers,
              std::vector<std::string>{"OK true"});
    const CliRun refused = cli({"ftp_add_purchase", purchase}, 1, env(wrong));
    ASSERT_EQ(refused.answers.size(), 1u);
    EXPECT_TRUE(refused.answers[0].starts_with("ERR FTP login error: ")) << refused.answers[0];

    const fs::path logs = state / "OrvenLauncher";
    const std::regex stamped(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d (\[\w+\] .*|OK .*|ERR .*))");
    const struct {
        const char* file;
        const char* answer;
    } runs[] = {{"launcher.1.log", "OK true"}, {"launcher.log", "ERR FTP login error: "}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.file);
        const std::string text = read_file(logs / run.file).value_or("");
        const auto lines = testing::lines_of(text);
        ASSERT_FALSE(lines.empty());
        for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        EXPECT_NE(text.find(" [FTP] Adding purchase P1 for 76561198000000001\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string(" ") + run.answer), std::string::npos) << text;
        EXPECT_EQ(text.find(account.password), std::string::npos);
        EXPECT_EQ(text.find(account.user), std::string::npos);
        EXPECT_EQ(text.find(wrong), std::string::npos);
    }
}

}  // namespace
}  // namespace orven

#endif
