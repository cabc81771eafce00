/*
 * Tests the process layer by starting real programs (/bin/sh, printf, scripts written into a
 * temporary folder) and checking what they report back, with a shorter Windows half that uses the
 * system's own tools. run_capture is the probe in most tests: it gives only standard output, or
 * nothing when the program cannot start. Some tests change process-wide state (environment
 * variables, PATH, an open descriptor) and put it back only after the call returns, so the child
 * is started while the change is in place. spawn_detached returns before its child finishes, so
 * those tests wait for a file the child writes.
 */
#include "platform/process.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/environment.hpp"
#include "platform/system.hpp"
#include "support/child.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace orven::platform {
namespace {

using orven::test::TempDir;
using orven::test::wait_for_file;
using orven::test::write_script;

TEST(RunCapture, GivesStandardOutputOnlyAndTakesArgumentsLiterally) {
    // "sh" becomes $0, so "$@" is the five later arguments, each printed followed by '|'; the
    // empty last one gives the closing "||", and $HOME and * arrive unexpanded, so no shell sits
    // between run_capture and the program, while the "oops" on standard error is left out of the
    // result.
    const auto out = run_capture(
        {"/bin/sh", "-c", "printf '%s|' \"$@\"; echo oops >&2", "sh", "a b", "$HOME", "*", ""});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "a b|$HOME|*||");
}

TEST(RunCapture, LooksUpABareNameOnPath) {
    // The name has no slash, so this only passes if run_capture searches PATH for it.
    const auto out = run_capture({"printf", "%s", "found"});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "found");
}

TEST(RunCapture, NothingWhenTheProgramCannotStart) {
    // An absent absolute path, a bare name on no PATH folder, an empty argument list and an
    // argument holding a NUL byte (8 bytes, "cut", NUL, "here", which no C string can carry) each
    // give nullopt rather than a partial run.
    EXPECT_FALSE(run_capture({"/nonexistent/tool"}).has_value());
    EXPECT_FALSE(run_capture({"no-such-tool-orven"}).has_value());
    EXPECT_FALSE(run_capture({}).has_value());
    EXPECT_FALSE(run_capture({"/bin/echo", std::string("cut\0here", 8)}).has_value());
}

// The ...ONLYX name differs from the engine-only one only by its last letter, so removal must
// match whole names; ${VAR-unset} prints "unset" only when the variable is absent, not when it is
// empty.
TEST(StartedPrograms, GetTheEnvironmentWithoutWhatOnlyTheEngineReads) {
    ::setenv("ORVEN_TEST_USERS_OWN", "mine", 1);
    ::setenv("ORVEN_TEST_ENGINE_ONLYX", "another name", 1);
    set_engine_environment("ORVEN_TEST_USERS_OWN", "engine");  // the user's value wins, for all
    set_engine_environment("ORVEN_TEST_ENGINE_ONLY", "1");
    EXPECT_STREQ(std::getenv("ORVEN_TEST_USERS_OWN"), "mine");
    EXPECT_STREQ(std::getenv("ORVEN_TEST_ENGINE_ONLY"), "1");
    const auto out = run_capture({"/bin/sh", "-c",
                                  "echo \"${ORVEN_TEST_ENGINE_ONLY-unset}|$ORVEN_TEST_USERS_OWN|"
                                  "$ORVEN_TEST_ENGINE_ONLYX\""});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "unset|mine|another name\n");
}

TEST(StartedPrograms, GetWhatTheUserHadForAVariableTheLauncherSetForItself) {
    ::setenv("ORVEN_TEST_APP_ID", "480", 1);
    ::unsetenv("ORVEN_TEST_GAME_ID");
    // Twice, as a second connection attempt does: the user's value is the one from before both.
    for (int i = 0; i < 2; ++i) {
        // Each pass sets both names again; the child must still get 480 for APP_ID and no GAME_ID
        // at all, the state before the first call.
        set_environment("ORVEN_TEST_APP_ID", "221100");
        set_environment("ORVEN_TEST_GAME_ID", "221100");
    }
    EXPECT_STREQ(std::getenv("ORVEN_TEST_APP_ID"), "221100");
    EXPECT_STREQ(std::getenv("ORVEN_TEST_GAME_ID"), "221100");
    const auto out = run_capture(
        {"/bin/sh", "-c", "echo \"${ORVEN_TEST_APP_ID-unset}|${ORVEN_TEST_GAME_ID-unset}\""});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "480|unset\n");
}

TEST(RunCapture, InvalidUtf8InTheOutputIsReplaced) {
    // Octal \377 is byte 0xFF, never valid in UTF-8, so it becomes the replacement character EF BF
    // BD; \321\216 is D1 8E, a whole two-byte sequence, and is kept as it is.
    const auto out = run_capture({"/usr/bin/printf", "ok\\377\\321\\216"});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "ok\xEF\xBF\xBD\xD1\x8E");
}

TEST(RunCapture, ChildSeesNoDescriptorOfTheLauncherButTheStandardOnes) {
    // A descriptor opened without close-on-exec, as a library might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Three or more, so it is not one of the standard descriptors and would show up in the listing
    // if the child inherited it.
    ASSERT_GE(leaked, 3);
    const auto out = run_capture({"/bin/sh", "-c", "ls /proc/self/fd"});
    ::close(leaked);
    ASSERT_TRUE(out.has_value());
    // 0, 1, 2 and the descriptor ls itself reads the directory with.
    EXPECT_EQ(*out, "0\n1\n2\n3\n");
}

TEST(SpawnDetached, StartsWithoutWaitingAndLeavesNoZombie) {
    TempDir dir;
    // The folder name holds a space, and the script sleeps 2 s before writing each argument on its
    // own line into a file beside itself.
    const auto script = write_script(dir.path / "with space" / "prog",
                                     "#!/bin/sh\nsleep 2\nprintf '%s\\n' \"$@\" > \"$0.out\"\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(spawn_detached(script, {"-a=1 2", "it's"}, {}).ok());
    // A return within 1.5 s, while the script still sleeps, shows the call did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    ASSERT_TRUE(wait_for_file(script.string() + ".out"));
    EXPECT_EQ(read_file(script.string() + ".out"), "-a=1 2\nit's\n");
    // The reaper collects the child: no defunct entry for it stays behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto children = run_capture(
        {"/bin/sh", "-c", "ps -o stat= --ppid " + std::to_string(::getpid()) + " || true"});
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(children->find('Z'), std::string::npos) << *children;
}

TEST(SpawnDetached, RunsInTheGivenWorkingFolder) {
    TempDir dir;
    const auto script = write_script(dir.path / "pwd.sh", "#!/bin/sh\npwd > \"$1\"\n");
    std::filesystem::create_directories(dir.path / "work");
    EXPECT_TRUE(spawn_detached(script, {(dir.path / "out").string()}, dir.path / "work").ok());
    ASSERT_TRUE(wait_for_file(dir.path / "out"));
    // pwd printed the folder passed as the working folder, not the test's own.
    EXPECT_EQ(read_file(dir.path / "out"), (dir.path / "work").string() + "\n");
}

TEST(SpawnDetached, FailureGivesTheSystemDescription) {
    TempDir dir;
    const auto missing = spawn_detached(dir.path / "missing.exe", {}, {});
    EXPECT_FALSE(missing.ok());
    // Errors carry the system's text for the failure: a missing file gives the no-such-file text.
    EXPECT_EQ(missing.error(), "No such file or directory");
    std::ofstream(dir.path / "plain") << "not a program";
    // The file is written without an execute bit, so starting it fails with the permission text.
    const auto plain = spawn_detached(dir.path / "plain", {}, {});
    EXPECT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), "Permission denied");
}

TEST(OpenWithSystem, HandsTheTargetToXdgOpenAsOneArgument) {
    TempDir dir;
    // This fake xdg-open writes the argument count and then each argument on its own line; a count
    // of 1 shows the URL with its spaces, ';' and '~' arrived as one argument.
    write_script(dir.path / "bin" / "xdg-open",
                 "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.out\"\n");
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (dir.path / "bin").c_str(), 1);
    const bool opened = open_with_system("https://example.test/a b?x=1;rm -rf ~").ok();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_TRUE(opened);
    ASSERT_TRUE(wait_for_file(dir.path / "bin" / "xdg-open.out"));
    EXPECT_EQ(read_file(dir.path / "bin" / "xdg-open.out"),
              "1\nhttps://example.test/a b?x=1;rm -rf ~\n");

    // This folder is never created, so no xdg-open can be found and the call reports the
    // no-such-file text.
    setenv("PATH", (dir.path / "empty").c_str(), 1);
    const auto unopened = open_with_system("https://example.test/");
    EXPECT_FALSE(unopened.ok());
    EXPECT_EQ(unopened.error(), "No such file or directory");
    setenv("PATH", old_path.c_str(), 1);
}

TEST(ProcessRunning, UntilItHasEndedAndBeenWaitedFor) {
    EXPECT_TRUE(process_running(process_id()));
    EXPECT_FALSE(process_running(static_cast<std::uint32_t>(orven::test::ended_process_id())));
    // 0 and the numbers 2^31 and 2^32-1 never count as running.
    for (const std::uint32_t never : {0u, 1u << 31, UINT32_MAX})
        EXPECT_FALSE(process_running(never));
}

}  // namespace
}  // namespace orven::platform

#else  // Windows: the system's own tools

#include <gtest/gtest.h>

#include "platform/system_info.hpp"

namespace orven::platform {
namespace {

TEST(RunCapture, RunsASystemToolByItsBareNameAndGivesItsOutput) {
    const auto out = run_capture({"cmd", "/c", "echo", "hello"});
    ASSERT_TRUE(out.has_value());
    // cmd's echo ends its line with CR LF, and run_capture keeps both bytes.
    EXPECT_EQ(*out, "hello\r\n");
}

// Wine's tasklist lists nothing; what is checked is that it is found and run from System32.
TEST(ProcessListing, TasklistRunsFromTheSystemFolder) {
    const auto listing = process_listing("DayZ_x64.exe");
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->find("DayZ_x64.exe"), std::string::npos) << *listing;
}

TEST(RunCapture, NothingWhenTheProgramCannotStart) {
    // A bare name found nowhere, a missing absolute path and an empty argument list each give
    // nullopt.
    EXPECT_FALSE(run_capture({"no-such-tool-orven"}).has_value());
    EXPECT_FALSE(run_capture({"C:\\nowhere\\tool.exe"}).has_value());
    EXPECT_FALSE(run_capture({}).has_value());
}

TEST(SpawnDetached, FailureGivesTheSystemDescription) {
    const auto started = spawn_detached("C:\\nowhere\\DayZ_BE.exe", {"-port=2302"}, {});
    ASSERT_FALSE(started.ok());
    // Only that a description comes back is checked, not its wording.
    EXPECT_FALSE(started.error().empty());
}

}  // namespace
}  // namespace orven::platform

#endif
