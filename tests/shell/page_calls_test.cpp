/*
 * Drives receive_page_call end to end with a fake window, the app's permission set and a small
 * facility table of its own, and checks the answer the page gets for each message. The fixture
 * builds a fresh PageCallSite per message. The site carries the token, whether the page is local,
 * the row table and a poster that records channel messages. Answer turns the single answer
 * callback into a future with a bounded wait and counts how often the callback fires. Separate
 * tests pin PendingAnswer's answer-once rule and the text substitution done by bridge_script and
 * channel_script.
 */
#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "lib.hpp"
#include "shell/bridge_message.hpp"

namespace orven {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Every window action bumps one tally, so a test can show that a refused call or a non-window call
// changed nothing. The label is "main", the one window the permission set grants.
class FakeWindow : public CallingWindow {
  public:
    std::string label() const override { return "main"; }
    void close() override { ++actions; }
    void minimize() override { ++actions; }
    void toggle_maximize() override { ++actions; }
    int actions = 0;
};

// One answer as the page gets it, waited for (a facility on the worker pool answers later).
struct Answer {
    // The promise and the count are shared pointers because the callback from deliver may outlive
    // this Answer or run later on a worker thread.
    std::shared_ptr<std::promise<std::pair<bool, Json>>> promise =
        std::make_shared<std::promise<std::pair<bool, Json>>>();
    std::shared_ptr<int> count = std::make_shared<int>(0);
    PageAnswer deliver() {
        return [promise = promise, count = count](bool ok, const Json& value) {
            // Only the first call fulfils the promise, since a second set_value would throw
            // std::future_error. Later calls only raise the count, which send then expects to be
            // exactly 1.
            if ((*count)++ == 0) promise->set_value({ok, value});
        };
    }
    std::pair<bool, Json> get() {
        auto future = promise->get_future();
        // The ten-second bound makes a call that never answers fail the test instead of hanging
        // it. The returned pair then also mismatches any expected answer.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {false, "no answer"};
        }
        return future.get();
    }
};

class PageCalls : public ::testing::Test {
  protected:
    std::pair<bool, Json> send(const std::string& message, bool local_page = true) {
        // A new site per message lets each call choose local_page, while window_, state_, rows_
        // and posted_ carry over between calls in one test.
        PageCallSite site{&permission_set(),
                          &window_,
                          &state_,
                          kToken,
                          local_page,
                          &rows_,
                          [this](std::uint64_t id, const Json& m) { posted_.emplace_back(id, m); }};
        Answer answer;
        receive_page_call(site, message, answer.deliver());
        auto got = answer.get();
        // The count is read only after get has returned, so at least the first answer has arrived.
        // A duplicate answer shows up here as a count above 1.
        EXPECT_EQ(*answer.count, 1) << message;
        return got;
    }
    // Passing another token, or an empty one, forges a message that did not come from the bridge
    // holding this start's token.
    static std::string call(const std::string& cmd, const Json& args = Json::object(),
                            const std::string& token = kToken) {
        return dump_compact(Json{{"token", token}, {"cmd", cmd}, {"args", args}});
    }

    FakeWindow window_;
    AppState state_{Settings{"C:\\Games\\DayZ", "", "", "Выживший"}};
    std::vector<std::pair<std::uint64_t, Json>> posted_;
    // Two Sync rows share names with shell rows, so the test can see which table wins. The Async
    // row posts on the channel named by its onEvent argument before answering. The last two rows
    // throw a CommandError and a plain runtime_error, and the page gets each one's text as a
    // refusal.
    std::vector<Facility> rows_{
        {"plugin:dialog|open", Mode::Sync,
         [](const FacilityCall&) { return Json("the window's"); }},
        {"plugin:app|version", Mode::Sync,
         [](const FacilityCall&) { return Json("the window's"); }},
        {"plugin:updater|check", Mode::Async,
         [](const FacilityCall& c) {
             c.channel("onEvent")(Json{{"event", "Started"}});
             return Json("from a worker");
         }},
        {"plugin:updater|install", Mode::Sync,
         [](const FacilityCall&) -> Json { throw CommandError("refused by the facility"); }},
        {"plugin:updater|download", Mode::Sync,
         [](const FacilityCall&) -> Json { throw std::runtime_error("the download stalled"); }},
    };
};

// Only the local page's bridge, which holds this start's token, reaches anything.
TEST_F(PageCalls, WithoutTheTokenOrFromAnotherPageNothingIsReached) {
    const std::pair<bool, Json> refused{false, "calls are accepted only from the local page"};
    // Wrong token, empty token, no token field, plain text that is not JSON, and an empty message
    // all get the same refusal text.
    for (const std::string& message :
         {call("window_minimize", {}, "not the token"), call("window_minimize", {}, ""),
          std::string(R"({"cmd":"window_minimize","args":{}})"), std::string("window_minimize"),
          std::string("")}) {
        EXPECT_EQ(send(message), refused) << message;
    }
    // The right token is still refused from a page that is not local, for a command and a facility
    // alike.
    EXPECT_EQ(send(call("window_minimize"), false), refused);
    EXPECT_EQ(send(call("plugin:app|version"), false), refused);
    EXPECT_EQ(window_.actions, 0);
}

TEST_F(PageCalls, CommandsGoToTheBackEndWithTheirStateAndWindow) {
    EXPECT_EQ(send(call("get_settings")),
              (std::pair<bool, Json>{true, Json{{"game_path", "C:\\Games\\DayZ"},
                                                {"mods_path", ""},
                                                {"steam_path", ""},
                                                {"nickname", "Выживший"}}}));
    // A window command answers null and reaches the window exactly once.
    EXPECT_EQ(send(call("window_minimize")), (std::pair<bool, Json>{true, nullptr}));
    EXPECT_EQ(window_.actions, 1);
    EXPECT_EQ(send(call("no_such_command")),
              (std::pair<bool, Json>{false, "Command no_such_command not found"}));
    // A key repeated inside an argument fails that argument when the command reads it.
    const std::string repeated =
        std::string(R"({"token":")") + kToken +
        R"(","cmd":"save_nickname","args":{"nickname":"a","nickname":"b"}})";
    // The duplicate key is reported only when save_nickname reads its argument. The error names
    // both the argument and the command, and the stored nickname is left as it was.
    EXPECT_EQ(send(repeated),
              (std::pair<bool, Json>{false,
                                     "invalid args `nickname` for command `save_nickname`: "
                                     "duplicate field `nickname`"}));
    EXPECT_EQ(state_.settings.nickname, "Выживший");
}

TEST_F(PageCalls, FacilitiesAreGrantedFirstThenTheWindowsOwnRowsThenTheShells) {
    // Each case pairs a facility name with the answer it should produce.
    const struct {
        const char* name;
        std::pair<bool, Json> answer;
    } cases[] = {
        {"plugin:dialog|open", {true, "the window's"}},
        {"plugin:app|version", {true, "the window's"}},  // the window's row comes first
        {"plugin:app|identifier", {true, "com.orven.launcher"}},
        {"plugin:updater|check", {true, "from a worker"}},
        {"plugin:updater|install", {false, "refused by the facility"}},
        {"plugin:updater|download", {false, "the download stalled"}},
        {"plugin:window|title", {false, "Command plugin:window|title not found"}},  // granted
    };
    for (const auto& c : cases) {
        // Every call names channel 7 for onEvent, but only the Async updater row sends on it, so
        // exactly one message is posted.
        EXPECT_EQ(send(call(c.name, Json{{"onEvent", "__CHANNEL__:7"}})), c.answer) << c.name;
    }
    EXPECT_EQ(posted_,
              (std::vector<std::pair<std::uint64_t, Json>>{{7, Json{{"event", "Started"}}}}));
    // Not granted: refused before any row is looked for.
    EXPECT_EQ(
        send(call("plugin:window|minimize")),
        (std::pair<bool, Json>{false, "plugin:window|minimize not allowed on window \"main\""}));
    // None of the facility rows touches the window.
    EXPECT_EQ(window_.actions, 0);
}

TEST(PendingAnswer, AnswersOnceAndRejectsACallDroppedWithoutAnAnswer) {
    std::vector<std::pair<bool, Json>> got;
    const auto record = [&got](bool ok, const Json& value) { got.emplace_back(ok, value); };
    {
        PendingAnswer pending(record);
        // The second answer is ignored, because only the first reaches the callback.
        pending.answer(true, 1);
        pending.answer(false, "again");
    }
    { PendingAnswer dropped(record); }
    // A PendingAnswer destroyed without answering rejects with a fixed text, so exactly two
    // entries are recorded.
    EXPECT_EQ(got, (std::vector<std::pair<bool, Json>>{
                       {true, 1}, {false, "the call ended without an answer"}}));
}

TEST(BridgeScripts, CarryThisStartsValuesAndTheChannelMessage) {
    const std::string script = bridge_script(
        "const t = /*ORVEN_TOKEN*/''; const o = /*ORVEN_ORIGIN*/''; const d = "
        "/*ORVEN_DEPLOY*/null;",
        kToken, "http://127.0.0.1:5000");
    // Each marker is replaced by a quoted JSON string, so the token and origin appear as string
    // literals.
    EXPECT_NE(script.find(std::string("const t = \"") + kToken + "\";"), std::string::npos)
        << script;
    EXPECT_NE(script.find("const o = \"http://127.0.0.1:5000\";"), std::string::npos) << script;
    // No marker may be left over, including the deploy marker whose value is not checked here.
    EXPECT_EQ(script.find("/*ORVEN_"), std::string::npos) << script;
    // The channel id and the compact JSON of the message become arguments to a delivery call,
    // guarded by a check that window.__ORVEN__ exists.
    EXPECT_EQ(
        channel_script(3, Json{{"event", "Progress"}, {"chunkLength", 10}}),
        R"(window.__ORVEN__&&window.__ORVEN__.__deliver(3,{"event":"Progress","chunkLength":10}))");
}

}  // namespace
}  // namespace orven
