// orven-cli as tests and checks use it: one call from the command line, or many calls from
// standard input in one process, whose state lasts from call to call.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace orven {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when popen fails or the child does not exit normally.
struct CliRun {
    std::vector<std::string> answers;  // the OK and ERR lines, in order
    int status = -1;
};

class Cli : public ::testing::Test {
  protected:
    // `arguments` is shell text; standard input comes from `input` when given.
    CliRun run(const std::string& arguments, const std::string* input = nullptr) {
        // The binary path is single-quoted, but the arguments go in unquoted, so callers quote
        // JSON for the shell. Standard error is dropped, so only answer lines on standard output
        // are seen.
        std::string line =
            std::string("'") + ORVEN_BINARY_DIR + "/tools/orven-cli' " + arguments + " 2>/dev/null";
        if (input != nullptr) {
            // The script goes into this test's own temp folder. Without input, /dev/null is given
            // so the CLI never reads the test runner's standard input.
            const auto script = temp_ / "script.txt";
            write_file(script, *input);
            line += " <'" + script.string() + "'";
        } else {
            line += " </dev/null";
        }
        CliRun r;
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            // Output is read to end of file before pclose, so pclose does not return before all
            // output is in.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            const int status = ::pclose(pipe);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::size_t start = 0;
        // Only newline-terminated lines are split out; a last fragment without '\n' is dropped.
        // Lines other than OK and ERR are ignored.
        for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string l = out.substr(start, end - start);
            if (l.starts_with("OK ") || l.starts_with("ERR ")) r.answers.push_back(l);
        }
        return r;
    }

    // folder_ is declared before the two references, so they bind to an already constructed
    // folder; reordering these members would break that.
    test::SettingsFolder folder_{"cli"};
    const fs::path& temp_ = folder_.temp();
    const fs::path& roaming_ = folder_.roaming();
};

TEST_F(Cli, AScriptRunsEveryLineInOneProcessAndFailsIfAnyCallFailed) {
    // No settings folder can be made, so only memory keeps what a save stored.
    write_file(roaming_ / "OrvenLauncher", "in the way");
    // The script has extra spaces, a CRLF ending, a blank line, and a last line without a newline.
    // The ten lines give eight answers because the blank line gets none.
    const std::string script =
        "save_settings "
        "{\"settings\":{\"game_path\":\"g\",\"mods_path\":\"m\",\"steam_path\":\"s\",\"nickname\":"
        "\"\"}}\n"
        "save_nickname   {\"nickname\":\"Ник\"}\r\n"
        "\n"
        "get_settings\n"
        "nope {}\n"
        "save_nickname {\"nickname\":\"a\",\"nickname\":\"b\"}\n"
        "--bytes save_nickname\n"
        "save_nickname {broken\n"
        "get_settings {}";
    const CliRun r = run("--script", &script);
    // One failed call is enough for exit status 1, yet every later line still runs.
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.answers.size(), 8u);
    EXPECT_EQ(r.answers[0], "OK true");
    EXPECT_EQ(r.answers[1], "OK true");
    const std::string settings =
        R"(OK {"game_path":"g","mods_path":"m","steam_path":"s","nickname":"Ник"})";
    EXPECT_EQ(r.answers[2], settings);
    EXPECT_EQ(r.answers[3], "ERR Command nope not found");
    EXPECT_EQ(
        r.answers[4],
        "ERR invalid args `nickname` for command `save_nickname`: duplicate field `nickname`");
    EXPECT_EQ(r.answers[5],
              "ERR invalid args `nickname` for command `save_nickname`: command save_nickname "
              "expected a value for key nickname but the IPC call used a bytes payload");
    // Only the prefix is fixed; the rest is the JSON reader's own message.
    EXPECT_TRUE(r.answers[6].starts_with("ERR orven-cli: the arguments are not JSON: "))
        << r.answers[6];
    // The refused calls changed nothing.
    EXPECT_EQ(r.answers[7], settings);
}

TEST_F(Cli, AScriptWhoseCallsAllSucceedEndsWithZero) {
    const std::string script = "save_nickname {\"nickname\":\"x\"}\nget_settings\n";
    const CliRun r = run("--script", &script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.answers,
        (std::vector<std::string>{
            "OK true", R"(OK {"game_path":"","mods_path":"","steam_path":"","nickname":"x"})"}));
    // A script with no lines answers nothing and ends with 0.
    const std::string empty;
    EXPECT_EQ(run("--script", &empty).status, 0);
}

TEST_F(Cli, OneCallFromTheCommandLine) {
    // On the command line, a body given with --bytes, malformed JSON, or no command at all is a
    // usage error. That gives status 2 and no answer line, where in a script broken JSON is an ERR
    // answer.
    const struct {
        const char* arguments;
        int status;
        const char* answer;  // nullptr: no answer line (a usage error)
    } cases[] = {
        {"save_nickname '{\"nickname\":\"y\"}'", 0, "OK true"},
        {"--bytes save_nickname", 1,
         "ERR invalid args `nickname` for command `save_nickname`: command save_nickname expected "
         "a value for key nickname but the IPC call used a bytes payload"},
        {"save_nickname --bytes", 1,
         "ERR invalid args `nickname` for command `save_nickname`: command save_nickname expected "
         "a value for key nickname but the IPC call used a bytes payload"},
        {"save_settings "
         "'{\"settings\":[\"a\",\"b\",\"c\",\"d\"],\"settings\":[\"a\",\"b\",\"c\",\"d\"]}'",
         1, "ERR invalid args `settings` for command `save_settings`: duplicate field `settings`"},
        {"--bytes save_nickname '{}'", 2, nullptr},
        {"save_nickname '{'", 2, nullptr},
        {"", 2, nullptr},
    };
    for (const auto& c : cases) {
        // Labels each failure with its argument text, since several cases share the same
        // expectations.
        SCOPED_TRACE(c.arguments);
        const CliRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        if (c.answer == nullptr) {
            EXPECT_TRUE(r.answers.empty());
        } else {
            EXPECT_EQ(r.answers, std::vector<std::string>{c.answer});
        }
    }
}

}  // namespace
}  // namespace orven

#endif
