#include <gtest/gtest.h>

#include <future>

#include "lib.hpp"

namespace orven {
namespace {

struct Answer {
    bool handled = false;
    bool ok = false;
    Json value;
};

Answer dispatch(const std::string& name, Json body, bool bytes = false) {
    AppState state(Settings{"g", "m", "s", "n"});
    Answer answer;
    CommandCall call;
    call.name = name;
    call.body = std::move(body);
    call.body_is_bytes = bytes;
    call.state = &state;
    call.respond = [&answer](bool ok, const Json& v) {
        answer.ok = ok;
        answer.value = v;
    };
    answer.handled = invoke_handler(std::move(call));
    return answer;
}

TEST(Dispatch, OnlyTheExactNameSelectsACommand) {
    for (const char* name : {"Get_Settings", "get_settings ", " get_settings", "get-settings", "get_setting", ""}) {
        EXPECT_FALSE(dispatch(name, Json::object()).handled) << '"' << name << '"';
    }
    EXPECT_TRUE(dispatch("get_settings", Json::object()).ok);
}

TEST(Dispatch, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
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

TEST(Dispatch, CommandsWithoutKeysAcceptAnyBodyAndExtraMembersAreIgnored) {
    EXPECT_TRUE(dispatch("get_settings", nullptr, true).ok);
    EXPECT_TRUE(dispatch("get_settings", Json::array({1, 2})).ok);
    EXPECT_TRUE(dispatch("save_nickname", {{"nickname", "x"}, {"other", {1, 2}}}).ok);
}

}  // namespace
}  // namespace orven
