// The three server commands end to end: orven-cli against the A2S and BattleMetrics stand-ins.

#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "peer.hpp"
#include "platform/process.hpp"

namespace orven {
namespace {

using test::A2sPeer;
using test::BattleMetricsPeer;
using ::testing::HasSubstr;

// Runs the orven-cli binary as a child process for the query_server, query_servers and
// get_server_players commands, against an A2S peer and a BattleMetrics HTTP peer started for each
// test, and checks what it prints. The Cli fixture gives each test its own temporary roaming
// directory and a deploy file whose BATTLEMETRICS_URL names a closed loopback port, so the
// BattleMetrics lookup fails unless a test calls battlemetrics_at with a live peer's URL. run
// keeps the whole output and splits off its last line, which starts with "OK " and JSON, or with
// "ERR". Tests parse the JSON after that three-character prefix and look for diagnostic lines in
// the rest.
struct CliRun {
    std::string output;  // the diagnostics, then the answer line
    std::string answer;  // the last line
};

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::make_temp_dir("server-cli");
        test::use_roaming_dir(dir_);
        // The suppressions path is built from ORVEN_SOURCE_DIR, so it resolves from any build
        // directory.
        test::set_env("LSAN_OPTIONS", "suppressions=" + std::string(ORVEN_SOURCE_DIR) +
                                          "/tests/server_status/lsan.supp");
        // Default for every test: any test that starts no BattleMetrics peer sees that source
        // fail. A later battlemetrics_at call overwrites the same deploy.json.
        battlemetrics_at("http://127.0.0.1:" + std::to_string(test::closed_port()));
    }
    void TearDown() override {
        // The variable is cleared before the directory holding the file it names is removed, so no
        // later test is left with a path to a deleted file.
        test::unset_env("ORVEN_DEPLOY_FILE");
        std::filesystem::remove_all(dir_);
    }
    void battlemetrics_at(const std::string& url) {
        const auto file = dir_ / "deploy.json";
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before the variable points at it and before any run.
        std::ofstream(file) << Json{{"BATTLEMETRICS_URL", url}}.dump();
        test::set_env("ORVEN_DEPLOY_FILE", file.string());
    }
    CliRun run(const std::string& command, const Json& args) {
        const auto out = platform::run_capture(
            {std::string(ORVEN_BINARY_DIR) + "/tools/orven-cli", command, args.dump()});
        // run_capture gives an empty optional when the process cannot be started; throwing turns
        // that into a test failure with a message instead of a dereference of nothing.
        if (!out) throw std::runtime_error("orven-cli did not start");
        std::string text = *out;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // Trailing newlines are stripped first so rfind finds the break before the last line. For
        // "log\nOK {}\n", the text becomes "log\nOK {}", rfind gives 3, and the answer is "OK {}".
        // With no newline at all, rfind gives npos, npos + 1 wraps to 0, and the whole text is the
        // answer. output keeps the unstripped text.
        return {*out, text.substr(text.rfind('\n') + 1)};
    }
    std::filesystem::path dir_;
};

// A scenario for the A2S peer that asks for a challenge. Its info reply claims 4 players, while
// the player list announces 12 and carries 3 records; the tests expect 12 players. The one rule
// pair gives the 08:15 time used when BattleMetrics is down.
Json game_server() {
    return {
        {"challenge", true},
        {"info", {{"name", "ОРВЕН | A2S"}, {"map", "enoch"}, {"players", 4}, {"max_players", 60}}},
        {"players", test::twelve_announced_three_listed()},
        {"rules", {{"pairs", Json::array({Json::array({"serverTime", "08:15"})})}}}};
}

Json listing(std::uint16_t port) {
    return {{"data",
             Json::array(
                 {{{"attributes",
                    {{"name", "ОРВЕН | BattleMetrics"},
                     {"ip", "127.0.0.1"},
                     {"port", port},
                     {"players", 10},
                     {"maxPlayers", 60},
                     {"status", "online"},
                     {"details",
                      {{"time", "14:05"}, {"modIds", {1559212036}}, {"modNames", {"CF"}}}}}}}})}};
}

// Merged result: the player count and map come from A2S (12, enoch), while the name, time and mods
// come from BattleMetrics, whose 10 players only appear in the log.
TEST_F(Cli, QueryServerMergesBothSourcesAndTakesTheTimeFromBattleMetrics) {
    A2sPeer server(game_server());
    BattleMetricsPeer battlemetrics(Json{{"body", listing(2302)}});
    battlemetrics_at(battlemetrics.url());
    const auto result =
        run("query_server", {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", server.port()}});
    const Json status = Json::parse(result.answer.substr(3));
    EXPECT_EQ(result.answer.substr(0, 3), "OK ");
    EXPECT_EQ(status["online"], true);
    EXPECT_EQ(status["players"], 12);
    EXPECT_EQ(status["name"], "ОРВЕН | BattleMetrics");
    EXPECT_EQ(status["map"], "enoch");
    EXPECT_EQ(status["time"], "14:05");
    EXPECT_EQ(status["mods"], Json::parse(R"([{"workshop_id":"1559212036","name":"CF"}])"));
    EXPECT_THAT(result.output, HasSubstr("[QueryServer] Querying 127.0.0.1:2302 (query port " +
                                         std::to_string(server.port()) + ")\n"));
    EXPECT_THAT(result.output, HasSubstr("[A2S] Got challenge, responding...\n"));
    EXPECT_THAT(
        result.output,
        HasSubstr("[QueryServer] Both sources available. A2S: 12 players, BM: 10 players\n"));
}

// No battlemetrics_at call here, so the closed-port URL from SetUp stays and only A2S answers; the
// A2S rules give no mods, hence the empty array.
TEST_F(Cli, QueryServerWithBattleMetricsDownTakesTheA2sTime) {
    A2sPeer server(game_server());
    const auto result =
        run("query_server", {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", server.port()}});
    const Json status = Json::parse(result.answer.substr(3));
    EXPECT_EQ(status["players"], 12);
    EXPECT_EQ(status["name"], "ОРВЕН | A2S");
    EXPECT_EQ(status["time"], "08:15");
    EXPECT_EQ(status["mods"], Json::array());
    EXPECT_THAT(result.output, HasSubstr("[QueryServer] Only A2S available: 12 players\n"));
}

// The reply that once ended the process: its `details` a million levels deep. The lookup is
// refused with a log line, the command answers the A2S status, and the log stays short.
TEST_F(Cli, QueryServerLivesThroughABattleMetricsReplyAMillionLevelsDeep) {
    A2sPeer server(game_server());
    std::string body = listing(2302).dump();
    const std::string details = R"("details":)";
    // at points just past "details":, where the details object starts.
    const auto at = body.find(details) + details.size();
    // The +1 ends the replaced span at the first brace of "}}}]}", which closes details. The
    // remaining "}}]}" still closes the record, the array element, the array and the document, so
    // only the depth of details changes.
    body.replace(at, body.find("}}}]}", at) + 1 - at,
                 std::string(1'000'000, '[') + std::string(1'000'000, ']'));
    // Sent as raw text, so the deep nesting is never built as a Json value in the test itself.
    BattleMetricsPeer battlemetrics(Json{{"body_text", body}});
    battlemetrics_at(battlemetrics.url());
    const auto result =
        run("query_server", {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", server.port()}});
    ASSERT_EQ(result.answer.substr(0, 3), "OK ") << result.answer;
    EXPECT_EQ(Json::parse(result.answer.substr(3))["name"], "ОРВЕН | A2S");
    EXPECT_THAT(result.output,
                HasSubstr("[BattleMetrics] Reply refused: JSON nested deeper than 64 levels\n"));
    EXPECT_THAT(result.output, HasSubstr("[QueryServer] Only A2S available: 12 players\n"));
    // A bound of 16 KiB shows that the two-million-character reply is not copied into the log.
    EXPECT_LT(result.output.size(), 16u * 1024);
}

// Both the query port and the BattleMetrics URL are closed, so the fallback defaults fill the
// status: name, map Livonia, 0 of 60 players.
TEST_F(Cli, QueryServerWithNothingAnsweringIsThePingOnlyStatus) {
    const auto result = run(
        "query_server", {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", test::closed_port()}});
    const Json status = Json::parse(result.answer.substr(3));
    EXPECT_EQ(status["name"], "ОРВЕН");
    EXPECT_EQ(status["map"], "Livonia");
    // online is compared with the ping it came with, so the check holds whether or not the system
    // ping of loopback answers here.
    EXPECT_EQ(status["online"], status["ping"].get<std::uint32_t>() < 500);
    EXPECT_EQ(status["players"], 0);
    EXPECT_EQ(status["max_players"], 60);
    EXPECT_THAT(result.output, HasSubstr("[QueryServer] Both sources failed, using ping only\n"));
}

// The expected players (10) and map (Livonia) are the BattleMetrics and default values. A ping
// below 999 shows that the query port's probes were answered.
TEST_F(Cli, QueryServerWithOnlyBattleMetricsPingsTheQueryPort) {
    // The information reply is of a wrong type, but the probes of the ping still get answers.
    Json wrong = game_server();
    wrong["challenge"] = false;
    wrong["faults"] = {{"info", {{"type", "m"}}}};
    A2sPeer server(wrong);
    BattleMetricsPeer battlemetrics(Json{{"body", listing(2302)}});
    battlemetrics_at(battlemetrics.url());
    const auto result =
        run("query_server", {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", server.port()}});
    const Json status = Json::parse(result.answer.substr(3));
    EXPECT_EQ(status["online"], true);
    EXPECT_EQ(status["players"], 10);
    EXPECT_EQ(status["map"], "Livonia");
    EXPECT_LT(status["ping"].get<std::uint32_t>(), 999u);
    EXPECT_THAT(result.output,
                HasSubstr("[QueryServer] Only BattleMetrics available: 10 players\n"));
    EXPECT_THAT(result.output, HasSubstr("[Ping] Best result: "));
}

TEST_F(Cli, QueryServersKeysByAddressAndGamePortAndTheLaterEntryStays) {
    Json first = game_server();
    first["info"]["name"] = "first";
    Json second = game_server();
    second["info"]["name"] = "second";
    A2sPeer a(first), b(second);
    const auto result = run(
        "query_servers",
        {{"servers", Json::array({{"127.0.0.1", 2302, a.port()},
                                  {{"ip", "127.0.0.1"}, {"port", 2302}, {"queryPort", b.port()}},
                                  {"127.0.0.1", 2402, a.port()}})}});
    const Json answer = Json::parse(result.answer.substr(3));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer["127.0.0.1:2302"]["name"], "second");
    EXPECT_EQ(answer["127.0.0.1:2402"]["name"], "first");
    // One after another, in list order.
    EXPECT_LT(result.output.find("(query port " + std::to_string(a.port()) + ")"),
              result.output.find("(query port " + std::to_string(b.port()) + ")"));
    // An empty server list answers an empty object, not an error.
    EXPECT_EQ(run("query_servers", {{"servers", Json::array()}}).answer, "OK {}");
}

// The first entry is valid and the second has only two elements, yet the whole command is refused.
// The empty request log of the peer shows that not even the valid entry was queried. Port 70000 is
// past the 16-bit range and is refused too.
TEST_F(Cli, QueryServersRefusesAMalformedEntryBeforeAskingAnyServer) {
    A2sPeer server(game_server());
    const auto result =
        run("query_servers",
            {{"servers", Json::array({{"127.0.0.1", 2302, server.port()}, {"127.0.0.1", 2302}})}});
    EXPECT_THAT(result.answer, HasSubstr("ERR invalid args `servers` for command `query_servers`"));
    EXPECT_THAT(result.answer, HasSubstr("struct ServerQuery with 3 elements"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THAT(
        run("query_server", {{"ip", "127.0.0.1"}, {"port", 70000}, {"queryPort", 1}}).answer,
        HasSubstr("ERR invalid args `port` for command `query_server`"));
    EXPECT_THAT(run("get_server_players", {{"ip", "127.0.0.1"}}).answer,
                HasSubstr("ERR invalid args `queryPort` for command `get_server_players`"));
}

// The answer holds the three records that follow the header, not the 12 it announces. The duration
// 5 comes back as 5.0. With a closed query port, the answer is an empty list rather than an error.
TEST_F(Cli, GetServerPlayersAnswersTheRecordsNotTheHeaderCount) {
    A2sPeer server(game_server());
    const auto result =
        run("get_server_players", {{"ip", "127.0.0.1"}, {"queryPort", server.port()}});
    EXPECT_EQ(
        result.answer,
        R"(OK [{"name":"Alice","score":3,"duration":61.5},{"name":"Боб","score":-1,"duration":5.0},)"
        R"({"name":"C","score":0,"duration":0.25}])");
    EXPECT_THAT(result.output, HasSubstr("[Players] Got 3 players from A2S\n"));
    EXPECT_EQ(
        run("get_server_players", {{"ip", "127.0.0.1"}, {"queryPort", test::closed_port()}}).answer,
        "OK []");
}

}  // namespace
}  // namespace orven

#endif
