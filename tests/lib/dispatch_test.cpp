#include <gtest/gtest.h>

#include <stdexcept>

#include "lib.hpp"
#include "support/test_env.hpp"

namespace orven {
namespace {

struct Answer {
    bool handled = false;
    bool ok = false;
    Json value;
    int answers = 0;
};

CommandCall make_call(const std::string& name, AppState& state, Answer& answer) {
    CommandCall call;
    call.name = name;
    call.state = &state;
    call.respond = [&answer](bool ok, const Json& v) {
        answer.ok = ok;
        answer.value = v;
        ++answer.answers;
    };
    return call;
}

// Commands here save settings: each test has a settings folder of its own.
class Dispatch : public ::testing::Test {
protected:
    test::SettingsFolder folder_{"dispatch"};

    Answer dispatch(const std::string& name, Json body, bool bytes = false) {
        Answer answer;
        CommandCall call = make_call(name, state_, answer);
        call.body = std::move(body);
        call.body_is_bytes = bytes;
        answer.handled = invoke_handler(std::move(call));
        return answer;
    }
    // The body as the runner and the window bridge hand it over: as text, read strictly.
    Answer dispatch_text(const std::string& name, const std::string& text) {
        Answer answer;
        CommandCall call = make_call(name, state_, answer);
        set_body_text(call, text);
        answer.handled = invoke_handler(std::move(call));
        return answer;
    }

    AppState state_{Settings{"g", "m", "s", "n"}};
};

TEST_F(Dispatch, OnlyTheExactNameSelectsACommand) {
    for (const char* name : {"Get_Settings", "get_settings ", " get_settings", "get-settings", "get_setting", ""}) {
        EXPECT_FALSE(dispatch(name, Json::object()).handled) << '"' << name << '"';
    }
    EXPECT_TRUE(dispatch("get_settings", Json::object()).ok);
}

TEST_F(Dispatch, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
    const struct {
        const char* name;
        Json body;
        bool bytes;
        const char* error;
    } cases[] = {
        {"save_nickname", Json::object(), false,
         "invalid args `nickname` for command `save_nickname`: command save_nickname missing required key nickname"},
        {"save_nickname", Json::array(), false,
         "invalid args `nickname` for command `save_nickname`: command save_nickname missing required key nickname"},
        {"save_nickname", nullptr, true,
         "invalid args `nickname` for command `save_nickname`: command save_nickname expected a value for key "
         "nickname but the IPC call used a bytes payload"},
        {"save_nickname", {{"nickname", nullptr}}, false,
         "invalid args `nickname` for command `save_nickname`: invalid type: null, expected a string"},
        {"save_settings", {{"settings", "x"}}, false,
         "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct Settings"},
        {"save_settings", {{"settings", {"a", "b", "c"}}}, false,
         "invalid args `settings` for command `save_settings`: invalid length 3, expected struct Settings with 4 "
         "elements"},
        {"save_settings", {{"settings", {{"game_path", "a"}}}}, false,
         "invalid args `settings` for command `save_settings`: missing field `mods_path`"},
    };
    for (const auto& c : cases) {
        const Answer a = dispatch(c.name, c.body, c.bytes);
        EXPECT_TRUE(a.handled);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.value, Json(c.error));
    }
}

TEST_F(Dispatch, CommandsWithoutKeysAcceptAnyBodyAndExtraMembersAreIgnored) {
    EXPECT_TRUE(dispatch("get_settings", nullptr, true).ok);
    EXPECT_TRUE(dispatch("get_settings", Json::array({1, 2})).ok);
    EXPECT_TRUE(dispatch("save_nickname", {{"nickname", "x"}, {"other", {1, 2}}}).ok);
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
        // Repeats in members a command does not read, or in a keyless command's body, change nothing.
        {"save_nickname", R"({"nickname":"ok","other":{"x":1,"x":2}})", ""},
        {"get_settings", R"({"a":1,"a":2})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Answer a = dispatch_text(c.name, c.text);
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
        {"a standard exception", [](const Args&) -> Json { throw std::out_of_range("index 7"); },
         "internal error: index 7", "[Command] thrower failed: index 7\n"},
        {"a JSON library exception", [](const Args&) -> Json { return Json::parse("{"); },
         nullptr, "[Command] thrower failed: "},
        {"anything else", [](const Args&) -> Json { throw 42; }, "internal error",
         "[Command] thrower failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state(Settings{});
        Answer answer;
        CommandCall call = make_call("thrower", state, answer);
        const Command command{"thrower", Mode::Sync, c.body};
        ::testing::internal::CaptureStdout();
        EXPECT_NO_THROW(run_guarded(command, call));
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer.answers, 1);
        EXPECT_FALSE(answer.ok);
        ASSERT_TRUE(answer.value.is_string());
        if (c.answer != nullptr) {
            EXPECT_EQ(answer.value, Json(c.answer));
        } else {
            EXPECT_TRUE(answer.value.get<std::string>().starts_with("internal error: ")) << answer.value;
        }
        EXPECT_TRUE(log.starts_with(c.log)) << log;
        if (*c.log == '\0') {
            EXPECT_EQ(log, "");
        }
    }
}

}  // namespace
}  // namespace orven
