#include "shell/bridge_message.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The token of this start is what separates the local page's bridge from any other script.
TEST(WindowRequest, MovesTheWindowOnlyForTheBridgeThatHoldsTheToken) {
    const struct {
        const char* text;
        const char* request;  // nullptr: dropped
    } cases[] = {
        {R"({"token":"0123456789abcdef0123456789abcdef","request":"drag"})", "drag"},
        {R"({"request":"toggle-maximize","token":"0123456789abcdef0123456789abcdef"})",
         "toggle-maximize"},
        {"drag", nullptr},
        {"toggle-maximize", nullptr},
        {R"({"request":"drag"})", nullptr},
        {R"({"token":"","request":"drag"})", nullptr},
        {R"({"token":"0123456789abcdef0123456789abcdee","request":"drag"})", nullptr},
        {R"({"token":["0123456789abcdef0123456789abcdef"],"request":"drag"})", nullptr},
        {R"({"token":"0123456789abcdef0123456789abcdef","request":"close"})", nullptr},
        {R"({"token":"0123456789abcdef0123456789abcdef","request":"drag","request":"close"})",
         nullptr},
        {R"({"token":"0123456789abcdef0123456789abcdef"})", nullptr},
    };
    for (const auto& c : cases) {
        const auto request = window_request(c.text, kToken);
        if (c.request == nullptr) {
            EXPECT_FALSE(request.has_value()) << c.text;
        } else {
            EXPECT_EQ(request, std::optional<std::string>(c.request)) << c.text;
        }
    }
    // A shell without a token takes nothing, not even a message with an empty one.
    EXPECT_FALSE(window_request(R"({"token":"","request":"drag"})", "").has_value());
}

TEST(BridgeCall, CarriesTheTokenAndReadsItsArgumentsStrictly) {
    const auto call =
        bridge_call(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"save_settings",)"
                    R"("args":{"settings":{"game_path":"a","game_path":"b"},"other":1}})",
                    kToken);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->cmd, "save_settings");
    EXPECT_EQ(call->args["other"], 1);
    EXPECT_EQ(call->faults, (std::map<std::string, std::string, std::less<>>{
                                {"settings", "duplicate field `game_path`"}}));

    const auto bare =
        bridge_call(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"x"})", kToken);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->args, Json::object());

    for (const char* text : {
             R"({"cmd":"x","args":{}})",
             R"({"token":"nope","cmd":"x"})",
             R"({"token":"0123456789abcdef0123456789abcdef","cmd":5})",
             R"({"token":"0123456789abcdef0123456789abcdef","cmd":"x","cmd":"y"})",
             R"({"token":"0123456789abcdef0123456789abcdef","cmd":"x"} trailing)",
             "not json",
         }) {
        EXPECT_FALSE(bridge_call(text, kToken).has_value()) << text;
    }
}

}  // namespace
}  // namespace orven
