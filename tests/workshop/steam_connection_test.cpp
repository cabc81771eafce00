/*
 * Checks start-up against a scripted library put in place by the fixture's place_fake: init_steam
 * copies the library and steam_appid.txt from resources beside the program, replaces files that
 * are cut, wrong or links, pauses, and then attempts the connection. connect_steam reports each
 * kind of failure as one line with the library's quoted text, followed by a fixed list of advice.
 * result_code_name and completion_outcome turn result codes into the text logged for a completion.
 * The pump tests call commands through the fixture, then run steam_run_callbacks and read back the
 * library calls made, through calls and journal, to check how each completion is read, logged and
 * freed.
 */
#include "workshop/steam_connection.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include "support/mount.hpp"
#include "util/fs.hpp"
#include "workshop_fixture.hpp"

namespace orven::test {
namespace {

// What one start-up gives: the connection, if any, the lines of both streams and the time the call
// took.
struct Logged {
    std::optional<SteamConnection> connection;
    std::vector<std::string> out, err;
    std::chrono::milliseconds took{};
};

// Captures both streams around init_steam, so the time includes its pause; a nullopt folder means
// the program's folder is not known.
Logged run_init(const std::optional<fs::path>& folder,
                std::string_view library = steam::kLibraryName) {
    Logged r;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    r.connection = init_steam(folder, library);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    r.out = lines_of(::testing::internal::GetCapturedStdout());
    r.err = lines_of(::testing::internal::GetCapturedStderr());
    return r;
}

// The five lines that follow every initialisation failure, so a failed attempt logs six lines to
// standard error in all.
const std::vector<std::string> kAdvice = {
    "[Steam] This may be due to:",
    "[Steam] 1. Wrong version of steam_api64.dll (need from Steam SDK, not DayZ Tools)",
    "[Steam] 2. Steam client not running",
    "[Steam] 3. DLL not in correct location",
    "[Steam] Falling back to steam:// protocols only",
};

// The lines a failure logs: its own first line, then the advice.
std::vector<std::string> failure_lines(const std::string& first) {
    std::vector<std::string> lines = {first};
    lines.insert(lines.end(), kAdvice.begin(), kAdvice.end());
    return lines;
}

using Placement = WorkshopTest;

// Asks for steam_api64.dll, which is in neither place, so the library is missing while the app id
// is still written.
TEST_F(Placement, NothingBesideTheProgramNorInResourcesLeavesTheSlotEmptyWithoutWaiting) {
    const std::string src = path_utf8(program / "resources" / "steam_api64.dll");
    const std::string dll = path_utf8(program / "steam_api64.dll");
    const auto r = run_init(program, "steam_api64.dll");
    EXPECT_EQ(r.out, std::vector<std::string>{"[Steam] Created steam_appid.txt"});
    EXPECT_EQ(r.err, (std::vector<std::string>{
                         "[Steam] WARNING: steam_api64.dll not found in resources at " + src + "!",
                         "[Steam] CRITICAL: steam_api64.dll not found at " + dll + "!",
                         "[Steam] Steam SDK initialization will fail!",
                         "[Steam] ERROR: steam_api64.dll not found at " + dll,
                         "[Steam] Steam SDK will not be initialized",
                     }));
    // Created from the id itself, with no newline.
    EXPECT_EQ(read_text(program / "steam_appid.txt"), "221100");
    EXPECT_FALSE(r.connection.has_value());
    // Well under the 500 ms the other tests wait: a missing library skips the pause and the
    // attempt.
    EXPECT_LT(r.took.count(), 400);
}

TEST_F(Placement, FilesInResourcesAreCopiedBesideTheProgramAndConnected) {
    place_fake(program / "resources" / std::string(steam::kLibraryName));
    // The trailing newline shows the file is copied from resources byte for byte, not written from
    // the id.
    write_text(program / "resources" / "steam_appid.txt", "221100\n");
    const std::string dll = path_utf8(program / std::string(steam::kLibraryName));
    const auto r = run_init(program);
    EXPECT_EQ(r.out, (std::vector<std::string>{
                         "[Steam] Copied " + std::string(steam::kLibraryName) +
                             " from resources to " + dll,
                         "[Steam] Copied steam_appid.txt from resources",
                         "[Steam] Found " + std::string(steam::kLibraryName) + " at " + dll,
                         "[Steam] Attempting to initialize Steam SDK...",
                         "[Steam] Initialized successfully",
                     }));
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(read_text(program / "steam_appid.txt"), "221100\n");
    EXPECT_TRUE(r.connection.has_value());
    // The pause before the attempt is always at least 500 ms.
    EXPECT_GE(r.took.count(), 500);
}

TEST_F(Placement, FilesAlreadyBesideTheProgramAreLeftAsTheyAre) {
    place_fake(program / std::string(steam::kLibraryName));
    write_text(program / "steam_appid.txt", "221100\r\n");
    write_text(program / "resources" / "steam_appid.txt", "221100");
    // The write time must stay unchanged, so even a rewrite of the same bytes would fail the test;
    // resources holds no library here, so nothing is compared.
    const auto before = fs::last_write_time(program / std::string(steam::kLibraryName));
    const std::string dll = path_utf8(program / std::string(steam::kLibraryName));
    const auto r = run_init(program);
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[0],
              "[Steam] " + std::string(steam::kLibraryName) + " already exists at " + dll);
    EXPECT_EQ(r.out[1], "[Steam] Found " + std::string(steam::kLibraryName) + " at " + dll);
    // A CRLF ending still counts as holding the id, even though resources has a different copy.
    EXPECT_EQ(read_text(program / "steam_appid.txt"), "221100\r\n");
    EXPECT_EQ(fs::last_write_time(program / std::string(steam::kLibraryName)), before);
    EXPECT_GE(r.took.count(), 500);
    ASSERT_TRUE(r.connection.has_value());
    // The application id is in the environment before the library initialises.
    const auto init = calls("SteamInternal_SteamAPI_Init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0]["SteamAppId"], "221100");
    EXPECT_EQ(init[0]["SteamGameId"], "221100");
    EXPECT_EQ(init[0]["versions"].size(), 27u);
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_Init").size(), 1u);
}

// A steam_appid.txt left empty or cut by a full disk, or naming another app, would have Steam
// take the launcher for another app at every start: it is replaced whole, by the one in
// resources or by the id itself, and a link in its place is replaced, never written through.
TEST_F(Placement, AnEmptyCutOrWrongAppIdFileIsReplacedWhole) {
    const fs::path appid = program / "steam_appid.txt";
    const fs::path other = root / "other program" / "steam_appid.txt";
    const struct {
        const char* what;
        std::function<void()> make;
        // With no file in resources, the id itself is written.
        const char* resources;  // nullptr: none there
    } cases[] = {
        {"empty", [&] { write_text(appid, ""); }, "221100"},
        {"cut", [&] { write_text(appid, "2211"); }, nullptr},
        {"another app", [&] { write_text(appid, "4000\n"); }, "221100\n"},
#ifndef _WIN32
        {"a link that leads nowhere", [&] { fs::create_symlink(root / "gone", appid); }, nullptr},
        {"a link to another program's file",
         [&] {
             write_text(other, "4000");
             fs::create_symlink(other, appid);
         },
         nullptr},
#endif
    };
    // Each case starts from an empty program folder, and the other program's folder is removed, so
    // no case sees another's files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(program);
        fs::remove_all(other.parent_path());
        fs::create_directories(program);
        c.make();
        if (c.resources) write_text(program / "resources" / "steam_appid.txt", c.resources);
        // steam_api64.dll is absent, so only the app id handling runs and the start stops before
        // any pause.
        const auto r = run_init(program, "steam_api64.dll");
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out[0], "[Steam] Replaced steam_appid.txt, which did not hold 221100");
        // symlink_status looks at the entry itself: a link must now be a regular file, not a link.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(appid)));
        // The content is either the resources copy byte for byte or the bare id.
        EXPECT_EQ(read_text(appid), c.resources ? c.resources : "221100");
        // No file ending in .tmp may be left behind.
        for (const auto& e : fs::directory_iterator(program))
            EXPECT_FALSE(path_utf8(e.path().filename()).ends_with(".tmp")) << e.path();
    }
#ifndef _WIN32
    // Writing through the link would have changed this file.
    EXPECT_EQ(read_text(other), "4000") << "what the link led to is left as it was";
    // The dangling link's target must not have been created.
    EXPECT_FALSE(fs::exists(root / "gone"));
#endif
}

TEST_F(Placement, AFailedCopyIsLoggedAndTheNextStepsStillRun) {
    // A folder where the library should be copied from: the copy fails, the app id is written.
    fs::create_directories(program / "resources" / "steam_api64.dll");
    const auto r = run_init(program, "steam_api64.dll");
    ASSERT_FALSE(r.err.empty());
    EXPECT_TRUE(r.err[0].starts_with("[Steam] Failed to copy steam_api64.dll: ")) << r.err[0];
    // The app id step still runs after the failed copy.
    EXPECT_EQ(r.out, std::vector<std::string>{"[Steam] Created steam_appid.txt"});
    EXPECT_FALSE(r.connection.has_value());
}

// A copy cut by a full disk or a kill mid-copy would be loaded at every start (and end it with a
// bus error): a library beside the program that differs from the one in resources is replaced
// whole before it is loaded.
TEST_F(Placement, ACutLibraryBesideTheProgramIsReplacedWholeBeforeItIsLoaded) {
    const std::string name(steam::kLibraryName);
    const fs::path src = program / "resources" / name;
    const fs::path dll = program / name;
    place_fake(src);
    const std::string whole = read_text(src);
    // Half the bytes stand for a copy cut off part-way.
    write_text(dll, whole.substr(0, whole.size() / 2));
    const auto r = run_init(program);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0], "[Steam] Replaced " + name + " at " + path_utf8(dll) +
                            ", which differed from the one in resources");
    EXPECT_TRUE(r.err.empty());
    EXPECT_TRUE(read_text(dll) == whole);
    EXPECT_TRUE(r.connection.has_value());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program))
        names.push_back(path_utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    // Exactly these three entries may remain: no temporary or backup file is left beside the
    // program.
    std::vector<std::string> expected = {name, "resources", "steam_appid.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

#ifndef _WIN32
// A full disk, made by a small file system for the program folder: a copy fails without leaving
// any part of itself, and the start goes on, with no library or with the whole one in resources.
TEST_F(Placement, ACopyOnAFullDiskLeavesNoPartOfItselfAndTheStartGoesOn) {
    const std::string name(steam::kLibraryName);
    const fs::path small = root / "small";
    // A 64 KiB tmpfs makes the program folder's disk full; when the mount cannot be made, the test
    // is skipped.
    const test::TmpfsMount disk(small, "size=64k");
    if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
    // The resources stay on the big file system, reached through a link.
    place_fake(root / "resources" / name);
    // The library must be larger than the disk, or the copy would succeed.
    ASSERT_GT(fs::file_size(root / "resources" / name), 64u * 1024) << "the library must not fit";
    const struct {
        const char* what;
        bool cut_beside;
    } cases[] = {{"nothing beside the program", false}, {"a cut library beside it", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = small / (c.cut_beside ? "cut" : "none");
        fs::create_directories(folder);
        // Each case's resources is a link to the shared folder on the big disk.
        fs::create_directory_symlink(root / "resources", folder / "resources");
        const fs::path dll = folder / name;
        const fs::path src = folder / "resources" / name;
        // 4096 bytes fit on the disk, so the cut file can exist there before the start.
        if (c.cut_beside) write_text(dll, read_text(src).substr(0, 4096));
        const auto r = run_init(folder);
        ASSERT_FALSE(r.err.empty());
        if (c.cut_beside) {
            // The system's reason (ENOSPC, or EIO from tmpfs's own copy) between the two.
            EXPECT_TRUE(r.err[0].starts_with("[Steam] Failed to replace " + name +
                                             ", which differs from the one in resources: "))
                << r.err[0];
            EXPECT_TRUE(r.err[0].ends_with("; using " + path_utf8(src))) << r.err[0];
            EXPECT_NE(std::find(r.out.begin(), r.out.end(),
                                "[Steam] Found " + name + " at " + path_utf8(src)),
                      r.out.end());
            // When the replacement fails, the library is loaded from its path in resources
            // instead, so the connection is still made.
            EXPECT_TRUE(r.connection.has_value());
            EXPECT_EQ(fs::file_size(dll), 4096u) << "the old file stays as it was";
        } else {
            EXPECT_TRUE(r.err[0].starts_with("[Steam] Failed to copy " + name + ": ")) << r.err[0];
            EXPECT_FALSE(fs::exists(dll));
            // Nothing to load, so no connection.
            EXPECT_FALSE(r.connection.has_value());
        }
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_FALSE(path_utf8(e.path().filename()).ends_with(".tmp")) << e.path();
    }
}
#endif

// With no folder there is nothing to place, but the pause and a failing attempt still run.
TEST_F(Placement, WithoutAProgramFolderTheAttemptFailsAfterTheWait) {
    const auto r = run_init(std::nullopt);
    EXPECT_EQ(r.out, std::vector<std::string>{"[Steam] Attempting to initialize Steam SDK..."});
    EXPECT_EQ(
        r.err,
        failure_lines(
            "[Steam] Failed to initialize: FailedGeneric(\"the program's folder is not known\")"));
    EXPECT_GE(r.took.count(), 500);
}

using Initialisation = WorkshopTest;

TEST_F(Initialisation, EachFailureKindIsLoggedWithTheLibrarysTextAndAdvice) {
    const struct {
        int code;
        const char* kind;
    } cases[] = {
        {1, "FailedGeneric"}, {2, "NoSteamClient"}, {3, "VersionMismatch"}, {9, "FailedGeneric"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each code gets its own folder, so each case loads a library file of its own.
        place_fake(root / std::to_string(c.code) / std::string(steam::kLibraryName));
        // Sets the init result and error text the library gives; the quote and tab show how the
        // text is escaped.
        control_script({{"init", {{"result", c.code}, {"error", "Steam \"client\"\tgone"}}}});
        ::testing::internal::CaptureStderr();
        const auto connection =
            connect_steam(root / std::to_string(c.code) / std::string(steam::kLibraryName));
        EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr()),
                  failure_lines(std::string("[Steam] Failed to initialize: ") + c.kind +
                                "(\"Steam \\\"client\\\"\\tgone\")"));
        EXPECT_FALSE(connection.has_value());
        // After a failed init, manual dispatch is never set up.
        EXPECT_TRUE(calls("SteamAPI_ManualDispatch_Init").empty());
    }
}

TEST_F(Initialisation, WithoutAConnectionTheSlotAnswersFalseAndNullWithoutLibraryCalls) {
    // Result 2 makes init fail, so the slot holds no connection.
    connect({{"init", {{"result", 2}, {"error", "no client"}}}});
    ASSERT_FALSE(slot->connection.has_value());
    EXPECT_EQ(call("steam_available").value, false);
    const Answer pumped = call("steam_run_callbacks");
    EXPECT_TRUE(pumped.ok);
    EXPECT_TRUE(pumped.value.is_null());
    // No command above reached the library: only the init call was recorded.
    EXPECT_EQ(journal().size(), 1u);  // the init alone
}

TEST_F(Initialisation, AFileThatIsNotALibraryIsAGenericFailureWithTheLoadersText) {
    const fs::path library = program / std::string(steam::kLibraryName);
    // Text written where the library is expected, so the loader itself refuses it.
    write_text(library, "not a library");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(connect_steam(library).has_value());
    const auto err = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(err.size(), 6u);
    EXPECT_TRUE(err[0].starts_with("[Steam] Failed to initialize: FailedGeneric(\"")) << err[0];
    // The loader's own reason must be inside the quotes, not an empty string.
    EXPECT_GT(err[0].size(),
              std::string("[Steam] Failed to initialize: FailedGeneric(\"\")").size());
}

TEST_F(Initialisation, ALibraryMissingAFlatFunctionIsAGenericFailure) {
    // Any real shared library without the Steam symbols.
#ifdef _WIN32
    const fs::path other = "C:/windows/system32/version.dll";
#else
    // A real shared library that exports none of the functions the binding resolves.
    const fs::path other = "/lib/x86_64-linux-gnu/libz.so.1";
#endif
    ASSERT_TRUE(fs::exists(other)) << other;
    fs::copy_file(other, program / std::string(steam::kLibraryName));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(connect_steam(program / std::string(steam::kLibraryName)).has_value());
    const auto err = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err[0].find("FailedGeneric(\""), std::string::npos);
    // The text starts with the name of a function that was not found, here
    // SteamInternal_SteamAPI_Init.
    EXPECT_NE(err[0].find("FailedGeneric(\"SteamInternal_SteamAPI_Init: "), std::string::npos)
        << err[0];
}

TEST(ResultCodes, NamesFollowTheSteamNumbering) {
    EXPECT_EQ(result_code_name(2), "Generic");
    EXPECT_EQ(result_code_name(3), "NoConnection");
    // Codes without a name, here 4, 1, 111 and -1, give an empty string.
    EXPECT_EQ(result_code_name(4), "");
    EXPECT_EQ(result_code_name(5), "InvalidPassword");
    EXPECT_EQ(result_code_name(15), "AccessDenied");
    EXPECT_EQ(result_code_name(37), "IOFailure");
    EXPECT_EQ(result_code_name(110), "WGNetworkSendExceeded");
    EXPECT_EQ(result_code_name(111), "");
    EXPECT_EQ(result_code_name(1), "");
    EXPECT_EQ(result_code_name(-1), "");
}

TEST(ResultCodes, OutcomeOfACompletion) {
    const auto buffer = [](std::int32_t code) {
        // A 12-byte completion whose first 4 bytes hold the result code.
        std::vector<std::uint8_t> b(12, 0);
        std::memcpy(b.data(), &code, 4);
        return b;
    };
    EXPECT_EQ(completion_outcome(buffer(1), false), "Ok(())");
    // The I/O failure flag wins even when the code is 1.
    EXPECT_EQ(completion_outcome(buffer(1), true), "Err(IOFailure)");
    EXPECT_EQ(completion_outcome(buffer(15), false), "Err(AccessDenied)");
    // A code with no name is shown by its number.
    EXPECT_EQ(completion_outcome(buffer(4), false), "Err(Unknown(4))");
    // Fewer than 4 bytes cannot hold a code.
    EXPECT_EQ(completion_outcome(std::vector<std::uint8_t>(3, 1), false), "Err(NoResultCode)");
}

using Pump = WorkshopTest;

TEST_F(Pump, ASubscribeCompletionDeliveredOnTheThirdPumpLogsItsOutcomeOnce) {
    const struct {
        Json completion;
        const char* line;
    } cases[] = {
        {{{"frames", 3}, {"result", 1}}, "[Steam] Subscribe result: Ok(())"},
        {{{"frames", 3}, {"result", 1}, {"io_failure", true}},
         "[Steam] Subscribe result: Err(IOFailure)"},
        {{{"frames", 3}, {"result", 15}}, "[Steam] Subscribe result: Err(AccessDenied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // frames 3 holds the completion back until the third pump.
        connect({{"completion", c.completion}});
        std::vector<std::string> out;
        // "+0042" is read as the id 42.
        ASSERT_EQ(call_logged("steam_subscribe", {{"workshopId", "+0042"}}, out).value, true);
        EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribing to mod 42"});
        call_logged("steam_run_callbacks", {}, out);
        EXPECT_TRUE(out.empty());
        call_logged("steam_run_callbacks", {}, out);
        EXPECT_TRUE(out.empty());
        call_logged("steam_run_callbacks", {}, out);
        EXPECT_EQ(out, std::vector<std::string>{c.line});
        call_logged("steam_run_callbacks", {}, out);
        // The handler runs once and is dropped: a fourth pump logs nothing.
        EXPECT_TRUE(out.empty());
        const auto results = calls("SteamAPI_ManualDispatch_GetAPICallResult");
        ASSERT_EQ(results.size(), 1u);
        // The result is read once, with the id and size a subscribe completion is expected under.
        EXPECT_EQ(results[0]["expected"], 1313);
        EXPECT_EQ(results[0]["size"], 12);
        EXPECT_EQ(calls("SteamAPI_ManualDispatch_FreeLastCallback").size(), 1u);
        // The library recorded no faulty read in any entry.
        for (const auto& entry : journal()) EXPECT_FALSE(entry.contains("misuse")) << entry.dump();
    }
}

TEST_F(Pump, UnsubscribeOutcomeIsLoggedWithItsOwnLine) {
    connect({{"completion", {{"frames", 1}, {"result", 2}}}});
    call("steam_unsubscribe", {{"workshopId", "7"}});
    std::vector<std::string> out;
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Unsubscribe result: Err(Generic)"});
    // An unsubscribe completion is read under its own id, 1315.
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_GetAPICallResult").at(0)["expected"], 1315);
}

TEST_F(Pump, ACompletionThatNeverArrivesNeverRunsItsHandler) {
    // A null frames value means the completion is never delivered.
    connect({{"completion", {{"frames", nullptr}}}});
    call("steam_subscribe", {{"workshopId", "1"}});
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) {
        call_logged("steam_run_callbacks", {}, out);
        EXPECT_TRUE(out.empty());
    }
    // Each pump still runs a frame.
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_RunFrame").size(), 5u);
}

TEST_F(Pump, AResultTheLibraryCannotGiveKeepsNoHandlerRunning) {
    // The library reports that it cannot give the result: no line is logged, but the message is
    // still freed.
    connect({{"completion", {{"frames", 1}, {"unavailable", true}}}});
    call("steam_subscribe", {{"workshopId", "1"}});
    std::vector<std::string> out;
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_GetAPICallResult").size(), 1u);
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_FreeLastCallback").size(), 1u);
}

TEST_F(Pump, ShortMessagesAndOtherCallbacksAreFreedWithoutReadingAResult) {
    // The completion's message is too short, and a second message carries another callback id;
    // neither is read as a result.
    connect({{"completion", {{"frames", 1}, {"message_size", 8}}},
             {"messages", {{{"frame", 1}, {"callback", 3401}, {"size", 8}}}}});
    call("steam_subscribe", {{"workshopId", "1"}});
    std::vector<std::string> out;
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(calls("SteamAPI_ManualDispatch_GetAPICallResult").empty());
    // Both messages are freed.
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_FreeLastCallback").size(), 2u);
    for (const auto& entry : journal()) EXPECT_FALSE(entry.contains("misuse")) << entry.dump();
}

TEST_F(Pump, AResultTooShortForACodeIsReportedAsSuch) {
    // A 2-byte result cannot hold a code, so the outcome says so.
    connect({{"completion", {{"frames", 1}, {"result_size", 2}}}});
    call("steam_subscribe", {{"workshopId", "1"}});
    std::vector<std::string> out;
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribe result: Err(NoResultCode)"});
}

TEST_F(Pump, AResultClaimedLargerThanAnyCompletionIsFreedWithoutBeingRead) {
    const struct {
        Json completion;
        bool read;
    } cases[] = {
        {{{"result_size", 65536}}, true},
        {{{"result_size", 12}, {"claimed_size", 65537}}, false},
        {{{"result_size", 12}, {"claimed_size", 0x7fffffff}}, false},
        {{{"result_size", 12}, {"claimed_size", 0xffffffffu}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.completion.dump());
        Json completion = c.completion;
        // One frame for every case, so each completes on the first pump.
        completion["frames"] = 1;
        connect({{"completion", completion}});
        call("steam_subscribe", {{"workshopId", "1"}});
        std::vector<std::string> out;
        call_logged("steam_run_callbacks", {}, out);
        EXPECT_EQ(calls("SteamAPI_ManualDispatch_GetAPICallResult").size(), c.read ? 1u : 0u);
        EXPECT_EQ(out.size(), c.read ? 1u : 0u);
        EXPECT_EQ(calls("SteamAPI_ManualDispatch_FreeLastCallback").size(), 1u);
    }
}

// The stand-in's own checks of how a result is read, each a fault the launcher could make.
TEST_F(Pump, TheStandInJournalsEveryFaultyResultRead) {
    using Next = bool (*)(std::int32_t, steam::CallbackMsg*);
    using Result = bool (*)(std::int32_t, std::uint64_t, void*, int, int, bool*);
    using Free = void (*)(std::int32_t);
    // Each case breaks one rule of a result read: a buffer not zeroed, a size of 16 instead of 12,
    // the handle plus one, or the unsubscribe id for a subscribe.
    const struct {
        const char* misuse;
        std::uint8_t first_byte;
        int size;
        std::uint64_t handle_offset;
        int callback;
    } cases[] = {
        {"result buffer not zeroed", 1, 12, 0, 1313},
        {"result size does not match the completion", 0, 16, 0, 1313},
        {"not the call of the current message", 0, 12, 1, 1313},
        {"wrong callback id", 0, 12, 0, 1315},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misuse);
        connect();
        // The test gets the library's dispatch functions and drives the read itself, so it can
        // make each fault on purpose.
        const auto next =
            reinterpret_cast<Next>(control("SteamAPI_ManualDispatch_GetNextCallback"));
        const auto result =
            reinterpret_cast<Result>(control("SteamAPI_ManualDispatch_GetAPICallResult"));
        const auto free_last =
            reinterpret_cast<Free>(control("SteamAPI_ManualDispatch_FreeLastCallback"));
        const auto handle = slot->connection->client.subscribe_item(5);
        ASSERT_TRUE(handle.has_value());
        reinterpret_cast<void (*)(std::int32_t)>(control("SteamAPI_ManualDispatch_RunFrame"))(1);
        steam::CallbackMsg message{};
        // The frame delivers the subscribe's completion as the next message.
        ASSERT_TRUE(next(1, &message));
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.size), 0);
        buffer[0] = c.first_byte;
        bool failed = false;
        result(1, *handle + c.handle_offset, buffer.data(), c.size, c.callback, &failed);
        free_last(1);
        const auto reads = calls("SteamAPI_ManualDispatch_GetAPICallResult");
        ASSERT_EQ(reads.size(), 1u);
        // Each faulty read is recorded with its own misuse text.
        EXPECT_EQ(reads[0].value("misuse", std::string()), c.misuse);
        control_script(Json::object());  // these faults were the test's own
    }
}

TEST_F(Pump, ANewRegistrationUnderTheSameHandleDropsTheOldHandler) {
    connect();
    int first = 0, second = 0;
    // Both handlers are registered under handle 1000; the second must replace the first.
    slot->connection->pump.register_completion(1000, [&](auto, bool) { ++first; });
    slot->connection->pump.register_completion(1000, [&](auto, bool) { ++second; });
    // The stand-in numbers its calls from 1000: this subscribe completes under that handle.
    slot->connection->client.subscribe_item(5);
    pump();
    EXPECT_EQ(first, 0);
    // Only the later handler ran, and it ran once.
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace orven::test
