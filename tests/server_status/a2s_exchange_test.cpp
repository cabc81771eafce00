// The A2S exchanges against the scriptable stand-in over real loopback sockets.

#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "peer.hpp"
#include "server_status/a2s.hpp"
#include "server_status/server_query.hpp"

namespace orven {
namespace {

using namespace std::chrono_literals;
using test::A2sPeer;
using test::captured_stdout;
using ::testing::HasSubstr;
using ::testing::Not;

// Shorter waits: a silent stand-in costs a second here (the shipped waits are in the slow
// suite), still long enough for a busy machine's replies.
const A2sTimeouts kQuick{1000ms, 1000ms, 1000ms, 1000ms};

// Builds the peer's scenario: an info reply announcing 12 of 64 players, a player list of twelve
// announced and three listed, and two rules pairs; update replaces whole top-level keys, so a
// caller's "rules" or "faults" takes the place of any base value.
Json serving(Json scenario = Json::object()) {
    Json base = {
        {"info",
         {{"name", "ОРВЕН | Test"}, {"map", "enoch"}, {"players", 12}, {"max_players", 64}}},
        {"players", test::twelve_announced_three_listed()},
        {"rules",
         {{"pairs",
           Json::array({Json::array({"serverTime", "08:15"}), Json::array({"modList", "@CF"})})}}}};
    base.update(scenario);
    return base;
}

// Queries the peer's loopback port while capturing standard output, so a test can check the log
// lines; the log pointer may be null.
std::optional<ServerStatus> info(const A2sPeer& peer, std::string* log = nullptr,
                                 const A2sTimeouts& timeouts = kQuick) {
    std::optional<ServerStatus> out;
    const std::string text =
        captured_stdout([&] { out = query_a2s_info("127.0.0.1", peer.port(), timeouts); });
    if (log) *log = text;
    return out;
}

TEST(A2sInfoQuery, ADirectReplyGivesTheWholeStatus) {
    A2sPeer peer(serving());
    std::string log;
    auto status = info(peer, &log);
    ASSERT_TRUE(status);
    EXPECT_LT(status->ping, 1000u);  // within the wait; a busy machine makes even loopback slow
    // The ping varies from run to run, so it is zeroed before the JSON is compared.
    status->ping = 0;
    EXPECT_EQ(
        dump_compact(server_status_to_json(*status)),
        R"({"online":true,"players":12,"max_players":64,"ping":0,"name":"ОРВЕН | Test","map":"enoch",)"
        R"("time":"08:15","mods":[]})");
    const auto address = peer.address();
    EXPECT_THAT(log, HasSubstr("[A2S] Querying " + address + "\n"));
    EXPECT_THAT(log, HasSubstr("[A2S_INFO] Parsed: name=ОРВЕН | Test, map=enoch, players=12/64\n"));
    EXPECT_THAT(log, HasSubstr("[A2S_PLAYER] Player: name='Alice', score=3, duration=62s\n"));
    EXPECT_THAT(log, HasSubstr("[A2S_PLAYER] Player: name='C', score=0, duration=0s\n"));
    EXPECT_THAT(log, HasSubstr("[A2S_PLAYER] Found 3 players\n"));
    // The count comes from the player reply's header, and the log gives both numbers.
    EXPECT_THAT(log, HasSubstr("[A2S] Using A2S_PLAYER count: 12 (A2S_INFO was: 12)\n"));
    EXPECT_THAT(log, HasSubstr("[A2S_RULES] Found mod rule: modList = @CF\n"));
    EXPECT_THAT(log, Not(HasSubstr("challenge")));
    // Without a challenge one info request is enough.
    EXPECT_EQ(peer.requests("info").size(), 1u);
}

TEST(A2sInfoQuery, AChallengeIsAnsweredWithItsBytesAndThePingIsTheTimeToIt) {
    Json scenario = serving({{"challenge", true}});
    scenario["faults"] = {{"info", {{"delay_ms", 40}}}};
    A2sPeer peer(scenario);
    std::string log;
    const auto status = info(peer, &log);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name, "ОРВЕН | Test");
    // A challenge reply is 9 bytes: the 4-byte header, its type byte and the 4 challenge bytes.
    EXPECT_THAT(log, HasSubstr("[A2S] Received 9 bytes, ping "));
    EXPECT_THAT(log, HasSubstr("[A2S] Got challenge, responding...\n"));
    // Two delayed datagrams came, but the ping counts only the first: 40 ms less 10.
    EXPECT_GE(status->ping, 30u);
    EXPECT_LT(status->ping, 1000u);
    const auto infos = peer.requests("info");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["hex"], "ffffffff54536f7572636520456e67696e6520517565727900");
    // The second request is the first followed by the four challenge bytes; the players and rules
    // requests below end with the same four.
    EXPECT_EQ(infos[1]["hex"], "ffffffff54536f7572636520456e67696e65205175657279004f52564e");
    const auto players = peer.requests("players");
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[1]["hex"], "ffffffff554f52564e");
    const auto rules = peer.requests("rules");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1]["hex"], "ffffffff564f52564e");
    EXPECT_EQ(status->time, "08:15");
}

TEST(A2sInfoQuery, ASecondChallengeOrAnotherTypeIsAnInvalidResponse) {
    const struct {
        Json faults;
        bool challenge;
        const char* type;
    } cases[] = {
        {{{"info", {{"rechallenge", true}}}}, true, "41"},
        {{{"info", {{"type", "m"}}}}, false, "6D"},
        {{{"info", {{"truncate", 9}}}}, false, "49"},
        {{{"info", {{"raw", "ffffffff"}}}}, false, "00"},
        // A split reply is not reassembled: its first datagram is judged like any other.
        {{{"info", {{"raw", "feffffff0100000002004900"}}}}, false, "01"},
    };
    for (const auto& c : cases) {
        Json scenario = serving({{"challenge", c.challenge}});
        scenario["faults"] = c.faults;
        A2sPeer peer(scenario);
        std::string log;
        EXPECT_FALSE(info(peer, &log)) << c.type;
        // The type is printed in hex as the byte after the first four: 00 for a bare header, 01
        // for the split reply, and 49 for the 9-byte cut even though that type is expected.
        EXPECT_THAT(log, HasSubstr(std::string("[A2S] Invalid response type: ") + c.type + "\n"));
        // An invalid info reply ends the query before any player request.
        EXPECT_TRUE(peer.requests("players").empty());
    }
}

TEST(A2sInfoQuery, FailedReceivesYieldNothingSilently) {
    const Json faults[] = {
        {{"info", {{"size", 5000}}}},        // larger than the 4096-byte buffer
        {{"info", {{"other_port", true}}}},  // not from the address asked
        {{"info", {{"silent", true}}}},
    };
    for (const auto& fault : faults) {
        Json scenario = serving();
        scenario["faults"] = fault;
        A2sPeer peer(scenario);
        std::string log;
        // An oversized reply, one from another port and none at all each give nullopt with no
        // "Received" or "Invalid" line.
        EXPECT_FALSE(info(peer, &log)) << fault;
        EXPECT_THAT(log, Not(HasSubstr("Received"))) << fault;
        EXPECT_THAT(log, Not(HasSubstr("Invalid"))) << fault;
    }
}

TEST(A2sInfoQuery, AReplyThatFillsTheBufferExactlyIsRead) {
    Json scenario = serving();
    scenario["faults"] = {{"info", {{"size", 4096}}}};
    A2sPeer peer(scenario);
    // 4096 bytes is still within the buffer, so the limit is inclusive.
    EXPECT_TRUE(info(peer));
}

TEST(A2sInfoQuery, NothingListeningOrAnIpv6OnlyHostYieldsNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    captured_stdout([&] {
        EXPECT_FALSE(query_a2s_info("127.0.0.1", test::closed_port()));
        EXPECT_FALSE(query_a2s_info("::1", 27016));
        EXPECT_FALSE(query_a2s_info("", 27016));
    });
    // All three calls use the default waits, so together they must fail faster than one full wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);  // no wait of 3 s was taken
}

TEST(A2sInfoQuery, TheInfoCountServesWhenThePlayerQueryFails) {
    Json scenario = serving();
    scenario["faults"] = {{"players", {{"silent", true}}}};
    A2sPeer peer(scenario);
    std::string log;
    const auto status = info(peer, &log);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->players, 12u);
    // With the player query silent, the info reply's 12 is used and logged.
    EXPECT_THAT(log, HasSubstr("[A2S] A2S_PLAYER failed, using A2S_INFO count: 12\n"));
}

TEST(A2sInfoQuery, ThePlayerHeaderCountWinsOverTheInfoCount) {
    Json scenario = serving();
    scenario["players"]["count"] = 0;
    A2sPeer peer(scenario);
    std::string log;
    const auto status = info(peer, &log);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->players, 0u);
    // A header count of 0 still replaces the info reply's 12.
    EXPECT_THAT(log, HasSubstr("[A2S] Using A2S_PLAYER count: 0 (A2S_INFO was: 12)\n"));
}

TEST(A2sInfoQuery, FailedOrWrongRulesOnlyLeaveTheTimeAbsent) {
    // A silent rules reply, one of the wrong type and one larger than the 8192-byte rules buffer
    // each leave only the time empty; the players still count 12.
    for (const Json& fault : {Json{{"silent", true}}, Json{{"type", "D"}}, Json{{"size", 9000}}}) {
        Json scenario = serving();
        scenario["faults"] = {{"rules", fault}};
        A2sPeer peer(scenario);
        const auto status = info(peer);
        ASSERT_TRUE(status) << fault;
        EXPECT_FALSE(status->time) << fault;
        EXPECT_EQ(status->players, 12u);
    }
    // The rules buffer is 8192 bytes: a larger rules reply than the info buffer still fits.
    Json scenario = serving();
    scenario["faults"] = {{"rules", {{"size", 6000}}}};
    A2sPeer peer(scenario);
    const auto status = info(peer);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->time, "08:15");
}

TEST(A2sInfoQuery, ATruncatedReplyIsReadAsFarAsItGoes) {
    Json scenario = serving();
    // header, type, protocol, "ОРВЕН | Test" and the first byte of the map
    scenario["faults"] = {{"info", {{"truncate", 6 + 17 + 1 + 1}}}};
    A2sPeer peer(scenario);
    const auto status = info(peer);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name, "ОРВЕН | Test");
    EXPECT_EQ(status->map, "e");
    // The served 64 lies past the cut; 60 is what the parser gives when that field is missing.
    EXPECT_EQ(status->max_players, 60u);
    EXPECT_EQ(status->players, 12u);  // from the player list
}

// A DayZ server names no time in its rules; its keywords end with it.
TEST(A2sInfoQuery, TheKeywordsGiveTheTimeWhenTheRulesNameNone) {
    // Turns key and value pairs into the peer's "pairs" list of two-element arrays.
    const auto rules = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
        Json list = Json::array();
        for (const auto& [key, value] : pairs) list.push_back(Json::array({key, value}));
        return Json{{"pairs", list}};
    };
    const Json dayz_rules = rules({{"allowedBuild", "0"},
                                   {"dedicated", "1"},
                                   {"island", "enoch"},
                                   {"language", "65545"},
                                   {"platform", "win"},
                                   {"requiredBuild", "0"},
                                   {"requiredVersion", "129"},
                                   {"timeLeft", "15"}});
    const Json with_time = rules({{"timeLeft", "15"}, {"serverTime", "08:15"}});
    // The time comes from serverTime in the rules when it is there, else from the end of the
    // keywords; the last case cuts the reply inside the keywords, so no time is found.
    const struct {
        const char* what;
        Json rules;
        Json faults;
        std::optional<std::string> time;
    } cases[] = {
        {"rules without a time", dayz_rules, Json::object(), "13:35"},
        {"no rules reply", dayz_rules, {{"rules", {{"silent", true}}}}, "13:35"},
        {"a rules time", with_time, Json::object(), "08:15"},
        {"keywords cut by the datagram's end",
         dayz_rules,
         {{"info", {{"truncate", -9}}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        Json scenario = serving({{"rules", c.rules}, {"faults", c.faults}});
        // The keywords end with 13:35, the time the cases expect when the rules name none.
        scenario["info"]["extra"] = {{"port", 2302},
                                     {"steam_id", 90176321554132999ull},
                                     {"keywords", "battleye,no3rd,privHive,13:35"},
                                     {"game_id", 221100}};
        A2sPeer peer(scenario);
        std::string log;
        const auto status = info(peer, &log);
        ASSERT_TRUE(status) << c.what;
        EXPECT_EQ(status->name, "ОРВЕН | Test") << c.what;
        EXPECT_EQ(status->time, c.time) << c.what;
        // The rules were read where they were sent.
        EXPECT_EQ(log.find("[A2S_RULES] Parsing ") != std::string::npos,
                  !c.faults.contains("rules"))
            << c.what << log;
        const bool keywords_whole = c.time.has_value();  // only the cut reply has no time
        EXPECT_EQ(log.find("[A2S_INFO] Found time in keywords: 13:35\n") != std::string::npos,
                  keywords_whole)
            << c.what << log;
    }
}

TEST(A2sPlayersQuery, GivesTheHeaderCountAndTheRecordsThatArePresent) {
    A2sPeer peer(serving({{"challenge", true}}));
    std::optional<PlayerList> list;
    // The peer challenges, so this checks the player query answers a challenge on its own.
    captured_stdout([&] { list = query_a2s_players(peer.address(), kQuick); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->header_count, 12u);
    ASSERT_EQ(list->players.size(), 3u);
    // Three records arrive though the header announces 12; names such as this one are UTF-8.
    EXPECT_EQ(list->players[1].name, "Боб");
    std::optional<std::uint32_t> count;
    captured_stdout([&] { count = a2s_player_count(peer.address(), kQuick); });
    // a2s_player_count gives the header count, not the number of records.
    EXPECT_EQ(count, 12u);
}

TEST(ServerPlayers, AnswersTheRecordsOrAnEmptyList) {
    A2sPeer peer(serving());
    std::vector<PlayerEntry> players;
    std::string log =
        captured_stdout([&] { players = get_server_players("127.0.0.1", peer.port(), kQuick); });
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[0].name, "Alice");
    EXPECT_THAT(log, HasSubstr("[Players] Got 3 players from A2S\n"));

    Json wrong = serving();
    // A player reply of the wrong type makes get_server_players give an empty list, logging only
    // its own failure line.
    wrong["faults"] = {{"players", {{"type", "E"}}}};
    A2sPeer bad(wrong);
    log = captured_stdout([&] { players = get_server_players("127.0.0.1", bad.port(), kQuick); });
    EXPECT_TRUE(players.empty());
    EXPECT_THAT(log, HasSubstr("[Players] Failed to get players from " + bad.address() + "\n"));
    EXPECT_THAT(log, Not(HasSubstr("[A2S_PLAYER]")));
}

}  // namespace
}  // namespace orven

#endif
