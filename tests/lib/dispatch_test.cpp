#include "support/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib.hpp"
#include "support/test_env.hpp"

namespace orven {
namespace {

using test::Answer;
using test::AnswerBox;

// Commands here save settings: each test has a settings folder of its own.
class Dispatch : public ::testing::Test {
  protected:
    test::SettingsFolder folder_{"dispatch"};

    AppState state_{Settings{"g", "m", "s", "n"}};
};

TEST_F(Dispatch, OnlyTheExactNameSelectsACommand) {
    for (const char* name :
         {"Get_Settings", "get_settings ", " get_settings", "get-settings", "get_setting", ""}) {
        EXPECT_FALSE(test::dispatch(name, Json::object(), state_).handled) << '"' << name << '"';
    }
    EXPECT_TRUE(test::dispatch("get_settings", Json::object(), state_).ok);
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
    const struct {
        const char* name;
        Json body;
        bool bytes;
        const char* error;
    } cases[] = {
        {"save_nickname", Json::object(), false,
         "invalid args `nickname` for command `save_nickname`: command save_nickname missing "
         "required key nickname"},
        {"save_nickname", Json::array(), false,
         "invalid args `nickname` for command `save_nickname`: command save_nickname missing "
         "required key nickname"},
        {"save_nickname", nullptr, true,
         "invalid args `nickname` for command `save_nickname`: command save_nickname expected a "
         "value for key "
         "nickname but the IPC call used a bytes payload"},
        {"save_nickname",
         {{"nickname", nullptr}},
         false,
         "invalid args `nickname` for command `save_nickname`: invalid type: null, expected a "
         "string"},
        {"save_settings",
         {{"settings", "x"}},
         false,
         "invalid args `settings` for command `save_settings`: invalid type: string \"x\", "
         "expected struct Settings"},
        {"save_settings",
         {{"settings", {"a", "b", "c"}}},
         false,
         "invalid args `settings` for command `save_settings`: invalid length 3, expected struct "
         "Settings with 4 "
         "elements"},
        {"save_settings",
         {{"settings", {{"game_path", "a"}}}},
         false,
         "invalid args `settings` for command `save_settings`: missing field `mods_path`"},
    };
    for (const auto& c : cases) {
        CommandCall call = test::make_call(c.name, c.body, &state_);
        call.body_is_bytes = c.bytes;
        const Answer a = test::dispatch(std::move(call));
        EXPECT_TRUE(a.handled);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.value, Json(c.error));
    }
}

TEST_F(Dispatch, CommandsWithoutKeysAcceptAnyBodyAndExtraMembersAreIgnored) {
    CommandCall bytes = test::make_call("get_settings", nullptr, &state_);
    bytes.body_is_bytes = true;
    EXPECT_TRUE(test::dispatch(std::move(bytes)).ok);
    EXPECT_TRUE(test::dispatch("get_settings", Json::array({1, 2}), state_).ok);
    EXPECT_TRUE(test::dispatch("save_nickname", {{"nickname", "x"}, {"other", {1, 2}}}, state_).ok);
}

TEST_F(Dispatch, ARepeatedKeyInsideAnArgumentIsTheReadersDuplicateFieldError) {
    const struct {
        const char* name;
        const char* text;
        const char* error;  // empty: the call runs
    } cases[] = {
        {"save_settings",
         R"({"settings":{"game_path":"a","mods_path":"b","game_path":"x","steam_path":"c","nickname":"d"}})",
         "invalid args `settings` for command `save_settings`: duplicate field `game_path`"},
        {"save_nickname", R"({"nickname":"a","nickname":"b"})",
         "invalid args `nickname` for command `save_nickname`: duplicate field `nickname`"},
        // The first argument in reading order is reported, whatever its fault.
        {"launch_game", R"({"mods":[{"workshop_id":"1","name":"a","name":"b"}],"serverPort":1})",
         "invalid args `serverIp` for command `launch_game`: command launch_game missing required "
         "key serverIp"},
        {"launch_game",
         R"({"serverIp":"1.2.3.4","serverPort":2302,"mods":[{"workshop_id":"1","name":"a","name":"b"}]})",
         "invalid args `mods` for command `launch_game`: duplicate field `name`"},
        // Repeats in members a command does not read, or in a keyless command's body, change
        // nothing.
        {"save_nickname", R"({"nickname":"ok","other":{"x":1,"x":2}})", ""},
        {"get_settings", R"({"a":1,"a":2})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The body as the runner and the window bridge hand it over: as text, read strictly.
        const Answer a = test::dispatch(test::make_text_call(c.name, c.text, &state_));
        EXPECT_TRUE(a.handled);
        if (*c.error == '\0') {
            EXPECT_TRUE(a.ok) << a.value;
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.value, Json(c.error));
        }
    }
    // Nothing was stored from a refused call.
    EXPECT_EQ(state_.settings, (Settings{"g", "m", "s", "ok"}));
}

// The guard around every body: whatever a body throws becomes one rejection, never a crash.
TEST(DispatchGuard, EveryFailureOfABodyIsOneRejection) {
    const struct {
        const char* what;
        std::function<Json(const Args&)> body;
        const char* answer;
        const char* log;
    } cases[] = {
        {"a body error", [](const Args&) -> Json { throw CommandError("Путь к моду не найден"); },
         "Путь к моду не найден", ""},
        {"an argument error", [](const Args& a) -> Json { return a.text("workshopId"); },
         "invalid args `workshopId` for command `thrower`: command thrower missing required key "
         "workshopId",
         ""},
        // The row reads only what it declares: anything else is its own fault, not the page's.
        {"a key the row does not declare", [](const Args& a) -> Json { return a.text("url"); },
         "internal error: command thrower reads key url, which its row does not declare",
         "[Command] thrower failed: command thrower reads key url, which its row does not "
         "declare\n"},
        {"a declared key read as another kind",
         [](const Args& a) -> Json { return a.u16("workshopId"); },
         "internal error: command thrower reads key workshopId as u16, its row declares text",
         "[Command] thrower failed: command thrower reads key workshopId as u16"},
        {"a standard exception", [](const Args&) -> Json { throw std::out_of_range("index 7"); },
         "internal error: index 7", "[Command] thrower failed: index 7\n"},
        {"a JSON library exception", [](const Args&) -> Json { return Json::parse("{"); }, nullptr,
         "[Command] thrower failed: "},
        {"anything else", [](const Args&) -> Json { throw 42; }, "internal error",
         "[Command] thrower failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state(Settings{});
        AnswerBox box;
        CommandCall call = test::make_call("thrower", Json::object(), &state);
        call.respond = box.responder();
        const Command command{"thrower", Mode::Sync, {{"workshopId", Kind::Text}}, c.body};
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(run_guarded(command, call));
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(box.answers(), 1);
        const Answer answer = box.wait();
        EXPECT_FALSE(answer.ok);
        ASSERT_TRUE(answer.value.is_string());
        if (c.answer != nullptr) {
            EXPECT_EQ(answer.value, Json(c.answer));
        } else {
            EXPECT_TRUE(answer.value.get<std::string>().starts_with("internal error: "))
                << answer.value;
        }
        EXPECT_TRUE(log.starts_with(c.log)) << log;
        if (*c.log == '\0') {
            EXPECT_EQ(log, "");
        }
    }
}

// Thirty-seven commands, each name one row (a second row of a name could never be reached):
// nine that wait on the network or open a link run on the workers, the rest synchronously.
TEST(CommandTable, EachNameIsOneRowAndNineRunOnTheWorkers) {
    const std::set<std::string_view> async = {
        "open_url",      "open_discord",          "query_server",
        "query_servers", "get_server_players",    "subscribe_mod",
        "open_workshop", "update_mods_via_steam", "ftp_add_purchase"};
    std::set<std::string_view> names;
    for (const Command& row : command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(row.mode, async.contains(row.name) ? Mode::Async : Mode::Sync) << row.name;
        std::set<std::string_view> keys;
        for (const Param& p : row.params) EXPECT_TRUE(keys.insert(p.key).second) << row.name;
    }
    EXPECT_EQ(names.size(), 37u);
}

// A command that takes a client slot runs on that slot's own thread, never the caller's, one
// at a time in the order of the calls: the Steam library sees one thread, and each slot's log
// lines come in order. The two slots do not wait for each other.
TEST(SlotThreads, ASlotsCommandsRunOnItsOwnThreadOneAtATimeInTheOrderOfTheCalls) {
    constexpr int kCalls = 40;
    struct Seen {
        std::vector<int> order;
        std::set<std::thread::id> threads;
        int inside = 0, most_inside = 0;
    };
    std::mutex mutex;
    std::map<Slot, Seen> seen;
    std::vector<AnswerBox> answers;
    AppState state(Settings{});
    const auto probe = [&](Slot slot) {
        return Command{"probe",
                       Mode::Sync,
                       {{"n", Kind::Any}},
                       [&, slot](const Args& a) {
                           {
                               std::lock_guard lock(mutex);
                               Seen& s = seen[slot];
                               s.order.push_back(a.any("n").get<int>());
                               s.threads.insert(std::this_thread::get_id());
                               s.most_inside = std::max(s.most_inside, ++s.inside);
                           }
                           std::this_thread::sleep_for(std::chrono::microseconds(200));
                           std::lock_guard lock(mutex);
                           --seen[slot].inside;
                           return Json(true);
                       },
                       slot};
    };
    const Command steam = probe(Slot::Steam), discord = probe(Slot::Discord);
    for (int n = 0; n < kCalls; ++n) {
        for (const Command* command : {&steam, &discord}) {
            CommandCall call = test::make_call("probe", {{"n", n}}, &state);
            call.respond = answers.emplace_back().responder();
            run_command(*command, std::move(call));
        }
    }
    for (auto& answer : answers) answer.wait();

    std::vector<int> expected(kCalls);
    for (int n = 0; n < kCalls; ++n) expected[n] = n;
    for (Slot slot : {Slot::Steam, Slot::Discord}) {
        const Seen& s = seen[slot];
        EXPECT_EQ(s.order, expected);
        ASSERT_EQ(s.threads.size(), 1u);
        EXPECT_NE(*s.threads.begin(), std::this_thread::get_id());
        EXPECT_EQ(s.most_inside, 1);
    }
    EXPECT_NE(*seen[Slot::Steam].threads.begin(), *seen[Slot::Discord].threads.begin());
}

// Start-up fills a slot on its thread; a call that comes meanwhile waits behind the filling, and
// the page gets its answer once the slot holds what the filling found.
TEST(SlotThreads, ACallThatComesWhileItsSlotIsFilledWaitsForIt) {
    std::promise<void> release;
    std::shared_future<void> filling_may_end = release.get_future().share();
    std::atomic<bool> filled{false};
    slot_thread(Slot::Steam).submit([filling_may_end, &filled] {
        filling_may_end.wait();
        filled = true;
    });
    AppState state(Settings{});
    AnswerBox answer;
    const Command probe{"probe", Mode::Sync, [&](const Args&) { return Json(filled.load()); },
                        Slot::Steam};
    CommandCall call = test::make_call("probe", Json::object(), &state);
    call.respond = answer.responder();
    run_command(probe, std::move(call));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answer.answers(), 0) << "answered before the slot was filled";
    release.set_value();
    EXPECT_EQ(answer.wait().value, Json(true));
}

// Every command whose body reaches the Steam library (the workshop's Steam calls, and the launch
// and running check, which give the connection up for the game and take it back) takes the Steam
// slot; the presence commands take Discord's; nothing else waits for either.
TEST(SlotThreads, TheCommandsThatReachSteamOrDiscordTakeTheirSlot) {
    const std::set<std::string_view> steam = {
        "steam_available",      "steam_run_callbacks", "check_mods_with_versions",
        "steam_check_all_mods", "steam_mod_status",    "steam_subscribe",
        "steam_unsubscribe",    "steam_subscribe_all", "steam_download_mod",
        "steam_download_all",   "repair_mod",          "get_steam_id",
        "launch_game",          "is_game_running"};
    const std::set<std::string_view> discord = {"set_discord_presence", "clear_discord_presence",
                                                "discord_available"};
    for (const Command& row : command_table()) {
        const Slot expected = steam.contains(row.name)     ? Slot::Steam
                              : discord.contains(row.name) ? Slot::Discord
                                                           : Slot::None;
        EXPECT_EQ(row.slot, expected) << row.name;
        if (row.slot != Slot::None) {
            EXPECT_EQ(row.mode, Mode::Sync) << row.name;
        }
    }
}

}  // namespace
}  // namespace orven
