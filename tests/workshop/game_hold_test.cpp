// The Steam connection around a game that the Steam client starts: given up right before the
// client is asked, answered as without Steam while the game runs, and made again by the start-up
// steps once the game has ended.
#ifndef _WIN32

#include <signal.h>

#include <chrono>
#include <thread>

#include "core/launch.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "workshop_fixture.hpp"

namespace orven::test {
namespace {

// Connects through the placed fake library with a script that points it at the app-running file
// and the journal. The slot keeps a function that reconnects the same way, and game_runs is what
// release() reports to release_for_game as the game's state.
class GameHoldTest : public WorkshopTest {
  protected:
    fs::path folder = root / "steam-program";
    fs::path running_file = root / "app-running";
    fs::path journal_file = root / "journal.jsonl";
    bool game_runs = false;

    // Connected as at start-up, and able to connect again the same way.
    void connect_for_game(Json script = Json::object()) {
        // The script makes the library create running_file while connected and append one JSON
        // line per call to the journal.
        place_fake(folder / std::string(steam::kLibraryName));
        script["app_running_file"] = running_file.string();
        script["journal"] = journal_file.string();
        control_script(script);
        slot.emplace(connect_steam(folder / std::string(steam::kLibraryName)),
                     [this] { return init_steam(folder); });
    }
    void release() {
        // release_for_game and resume_after_game expect the slot's mutex to be held, as every
        // caller here does.
        std::lock_guard lock(slot->mutex);
        release_for_game(*slot, [this] { return game_runs; });
    }
    // Each journal entry becomes its call name, followed by its result when that result is a
    // string.
    std::vector<std::string> journal_calls() {
        std::vector<std::string> out;
        for (const auto& line : lines_of(read_text(journal_file))) {
            const Json entry = Json::parse(line);
            out.push_back(entry.value("call", std::string()) +
                          (entry.contains("result") && entry["result"].is_string()
                               ? " " + entry["result"].get<std::string>()
                               : ""));
        }
        return out;
    }
    bool journaled(const std::string& call) {
        const auto calls = journal_calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(GameHoldTest, WhileTheGameRunsSteamCommandsAnswerAsWithoutSteamThenTheConnectionComesBack) {
    connect_for_game({{"items", {{"7", {{"state", 5}}}}}});
    ASSERT_TRUE(fs::exists(running_file)) << "the client counts the app as running";

    ::testing::internal::CaptureStdout();
    // Releasing shuts the connection down once, and the app-running file goes with it, so the
    // client no longer counts the app as running.
    release();
    EXPECT_EQ(lines_of(::testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"[Steam] Shutting down: the Steam client starts the game"});
    EXPECT_EQ(calls("SteamAPI_Shutdown").size(), 1u);
    EXPECT_FALSE(fs::exists(running_file));

    game_runs = true;
    // Two rounds of commands while the game runs make no new init: the Init count stays at one.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call("steam_mod_status", {{"workshopId", "7"}}).value, "Steam not initialized");
        EXPECT_EQ(call("steam_available").value, false);
        EXPECT_EQ(call("get_steam_id").value, "Steam not available");
    }
    EXPECT_EQ(calls("SteamInternal_SteamAPI_Init").size(), 1u);

    // The game has ended: the next Steam command first connects again as the start did.
    game_runs = false;
    std::vector<std::string> out;
    const auto started = std::chrono::steady_clock::now();
    // The first command after the game ends reconnects before it answers, logging the same
    // start-up lines, and takes at least 500 ms.
    const Answer status = call_logged("steam_mod_status", {{"workshopId", "7"}}, out);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    ASSERT_TRUE(status.ok) << status.value;
    EXPECT_EQ(status.value["installed"], true);
    const std::string dll = path_utf8(folder / std::string(steam::kLibraryName));
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[Steam] The game has ended, initializing again",
                       "[Steam] " + std::string(steam::kLibraryName) + " already exists at " + dll,
                       "[Steam] Created steam_appid.txt",
                       "[Steam] Found " + std::string(steam::kLibraryName) + " at " + dll,
                       "[Steam] Attempting to initialize Steam SDK...",
                       "[Steam] Initialized successfully",
                   }));
    EXPECT_EQ(read_text(folder / "steam_appid.txt"), "221100");
    EXPECT_TRUE(fs::exists(running_file));
    // Two dispatch inits: one from the first connection and one from the reconnection.
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_Init").size(), 2u);
    EXPECT_EQ(call("steam_available").value, true);

    // Completions work on the new connection as before.
    ASSERT_EQ(call("steam_subscribe", {{"workshopId", "8"}}).value, true);
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribe result: Ok(())"});
}

TEST_F(GameHoldTest, TheRunningCheckBringsTheConnectionBackOnlyOnceTheGameIsGone) {
    connect_for_game();
    release();
    const auto checked = [&](bool running) {
        std::lock_guard lock(slot->mutex);
        ::testing::internal::CaptureStdout();
        resume_after_game(*slot, running);
        return ::testing::internal::GetCapturedStdout();
    };
    // Steam takes a while to start the game: not there yet is not gone.
    EXPECT_EQ(checked(false), "");
    EXPECT_FALSE(slot->connection.has_value());
    EXPECT_EQ(checked(true), "");
    EXPECT_FALSE(slot->connection.has_value());
    // Only a false check that follows a true one resumes the connection and clears the hold. Later
    // checks find nothing held and print nothing.
    EXPECT_TRUE(checked(false).starts_with("[Steam] The game has ended, initializing again\n"));
    EXPECT_TRUE(slot->connection.has_value());
    EXPECT_FALSE(slot->hold.has_value());
    EXPECT_EQ(checked(false), "");  // nothing held any more
    EXPECT_EQ(journal_calls(), (std::vector<std::string>{
                                   "SteamInternal_SteamAPI_Init", "SteamAPI_ManualDispatch_Init",
                                   "SteamAPI_Shutdown", "SteamInternal_SteamAPI_Init",
                                   "SteamAPI_ManualDispatch_Init"}));
}

TEST_F(GameHoldTest, AGameThatNeverAppearsCountsAsEndedAfterTheGrace) {
    connect_for_game();
    // With a 200 ms grace and a 250 ms wait, a game that was never seen running counts as ended,
    // so the next command reconnects.
    slot->start_grace = std::chrono::milliseconds(200);
    release();
    EXPECT_EQ(call("steam_available").value, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::vector<std::string> out;
    EXPECT_EQ(call_logged("steam_available", {}, out).value, true);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[Steam] The game did not appear, initializing again");
}

TEST_F(GameHoldTest, WithoutAConnectionThereIsNothingToReleaseOrBringBack) {
    // Without a connection, release sets no hold and commands keep answering as without Steam.
    without_steam();
    release();
    EXPECT_FALSE(slot->hold.has_value());
    EXPECT_EQ(call("steam_available").value, false);
}

// The whole road with both stand-ins: the Steam program refuses a launch while the client counts
// the app as running, so the connection has to be gone when it is asked.
class SteamLaunch : public GameHoldTest {
  protected:
    fs::path steam = root / "Steam";
    fs::path game = root / "Day Z";
    fs::path record = root / "record";

    // Copies the DayZ_BE.exe and steam.sh test programs into a game folder and a Steam folder,
    // then points them through environment variables at the journal, the app-running file, the
    // game folder and a record file. DAYZ_STANDIN_SECONDS is 1, so the game lasts about a second.
    SteamLaunch() {
        fs::create_directories(game);
        fs::copy_file(fs::path(ORVEN_SOURCE_DIR) / "tests/peers/dayz/DayZ_BE.exe",
                      game / "DayZ_BE.exe");
        fs::create_directories(steam);
        fs::copy_file(fs::path(ORVEN_SOURCE_DIR) / "tests/peers/steam/steam.sh",
                      steam / "steam.sh");
        mod("111");
        set_env("HOME", (root / "home").string());
        set_env("STEAM_STANDIN_JOURNAL", journal_file.string());
        set_env("STEAM_STANDIN_APP_RUNNING", running_file.string());
        set_env("STEAM_STANDIN_GAME_DIR", game.string());
        set_env("DAYZ_STANDIN_RECORD", record.string());
        set_env("DAYZ_STANDIN_SECONDS", "1");
        state.settings = Settings{game.string(), mods.string(), steam.string(), "Player"};
    }
    // Removes the variables that point into this test's folder, and sets the game's run time back
    // to 0.
    ~SteamLaunch() override {
        for (const char* name : {"STEAM_STANDIN_JOURNAL", "STEAM_STANDIN_APP_RUNNING",
                                 "STEAM_STANDIN_GAME_DIR", "DAYZ_STANDIN_RECORD"})
            unset_env(name);
        set_env("DAYZ_STANDIN_SECONDS", "0");
    }

    // The three hooks release the connection for the game, resume it at once, and report a running
    // check. Each one takes the slot's mutex as it runs.
    SteamHooks hooks() {
        return {[this] {
                    std::lock_guard lock(slot->mutex);
                    release_for_game(*slot, is_game_running);
                },
                [this] {
                    std::lock_guard lock(slot->mutex);
                    resume_now(*slot);
                },
                [this](bool running) {
                    std::lock_guard lock(slot->mutex);
                    resume_after_game(*slot, running);
                }};
    }
    Json launch(const SteamHooks& with) {
        ::testing::internal::CaptureStdout();
        Json answer;
        try {
            // The answer is true on success or the CommandError's message, so both outcomes can be
            // compared as Json.
            answer = launch_game(state, "127.0.0.1", 2302, {{"111", "A"}}, with);
        } catch (const CommandError& e) {
            answer = e.what();
        }
        ::testing::internal::GetCapturedStdout();
        return answer;
    }
    // The Steam stand-in's launch chain takes its time on a busy machine.
    bool wait_until(const std::function<bool()>& done) {
        // Polls every 50 ms for up to 60 seconds and returns false when time runs out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

TEST_F(SteamLaunch, TheJournalShowsShutdownLaunchAndInitAgainAfterTheGame) {
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";
    connect_for_game({{"items", {{"7", {{"state", 5}}}}}});
    const SteamHooks with = hooks();
    ASSERT_EQ(launch(with), true);
    ASSERT_TRUE(wait_until([&] { return journaled("steam started"); }));
    ASSERT_TRUE(wait_until([&] { return is_game_running(); }));
    // Reports the game as seen running; the later false check is what brings the connection back.
    with.checked(true);
    EXPECT_EQ(call("steam_mod_status", {{"workshopId", "7"}}).value, "Steam not initialized");

    ASSERT_TRUE(wait_until([&] { return !is_game_running(); }));
    ::testing::internal::CaptureStdout();
    with.checked(false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(call("steam_mod_status", {{"workshopId", "7"}}).value["installed"], true);
    // The journal order shows that the shutdown came before the Steam program was started and that
    // the new init came only after the game ended.
    EXPECT_EQ(journal_calls(),
              (std::vector<std::string>{
                  "SteamInternal_SteamAPI_Init", "SteamAPI_ManualDispatch_Init",
                  "SteamAPI_Shutdown", "steam started", "reaper game started", "reaper ended",
                  "SteamInternal_SteamAPI_Init", "SteamAPI_ManualDispatch_Init",
                  "SteamAPI_SteamUGC_v018", "SteamAPI_ISteamUGC_GetItemState",
                  "SteamAPI_SteamUGC_v018", "SteamAPI_ISteamUGC_GetItemInstallInfo"}));
}

TEST_F(SteamLaunch, SteamsLaunchChainKeepsTheConnectionAwayPastTheGraceUntilTheGameHasEnded) {
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";
    // The Steam program waits three seconds before starting the game itself, so is_game_running is
    // true for the launch chain while the game is still missing.
    set_env("STEAM_STANDIN_GAME_AFTER", "3");  // Proton is prepared first
    connect_for_game();
    slot->start_grace = std::chrono::milliseconds(200);
    const SteamHooks with = hooks();
    ASSERT_EQ(launch(with), true);
    ASSERT_TRUE(wait_until([&] { return is_game_running(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(journaled("reaper game started")) << "the game itself is not there yet";
    // The 200 ms grace has passed, but because the chain counts as running the connection stays
    // released until the game has ended.
    EXPECT_EQ(call("steam_available").value, false) << "past the grace, but the chain runs";
    ASSERT_TRUE(wait_until([&] { return journaled("reaper ended"); }));
    ASSERT_TRUE(wait_until([&] { return !is_game_running(); }));
    EXPECT_EQ(call("steam_available").value, true);
    unset_env("STEAM_STANDIN_GAME_AFTER");
}

TEST_F(SteamLaunch, AskedWhileTheConnectionIsUpTheSteamClientRefuses) {
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";
    connect_for_game();
    // The Steam client gives no answer to a request: true says that Steam was asked, no more.
    // Whether the game came is for the running check to see, and here it never does.
    ASSERT_EQ(launch({}), true);
    ASSERT_TRUE(wait_until([&] { return journaled("steam refused"); }));
    int pid = 0;
    for (const auto& line : lines_of(read_text(journal_file))) {
        const Json entry = Json::parse(line);
        if (entry.value("call", "") == "steam") pid = entry.value("pid", 0);
    }
    ASSERT_GT(pid, 0);
    // kill with signal 0 sends nothing and fails once the process is gone, which is used to wait
    // until the Steam program has exited.
    ASSERT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; })) << "the Steam program ended";
    EXPECT_EQ(journal_calls(),
              (std::vector<std::string>{"SteamInternal_SteamAPI_Init",
                                        "SteamAPI_ManualDispatch_Init", "steam refused"}));
    EXPECT_FALSE(is_game_running());
    EXPECT_FALSE(fs::exists(record)) << "no game was started";
}

}  // namespace
}  // namespace orven::test

#endif
