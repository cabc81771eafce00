// The four-way merge of the A2S status and the BattleMetrics record, and its ping fallbacks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server_status/server_query.hpp"

namespace orven {
namespace {

using ::testing::HasSubstr;

// Calls merge_server_status directly with an optional A2S status and an optional BattleMetrics
// record, covering all four cases of which source is present. It checks the fields taken from
// each, the single log line printed, and which ping fallback was used. Pings hands the merge two
// lambdas that count their calls and return preset values: the UDP one an optional, the system one
// a number that defaults to PING_UNKNOWN_MS. merged captures standard output around one merge so a
// test can compare the whole log.
ServerStatus a2s_status() {
    return ServerStatus{true, 7, 50, 33, "A2S name", "chernarusplus", "06:00", {}};
}

// The fields are set so they differ from a2s_status: 9 players of 80, online false, time 18:30,
// one mod. Each check therefore shows which source a field came from.
BattleMetricsRecord bm_record() {
    return BattleMetricsRecord{"BM name", 9, 80, false, "18:30", {{"1559212036", "CF"}}};
}

// Ping fallbacks that count their calls.
struct Pings {
    // Left empty, the UDP probe counts as unanswered.
    std::optional<std::uint32_t> udp;
    std::uint32_t system = PING_UNKNOWN_MS;
    int udp_calls = 0;
    int system_calls = 0;
    PingFallbacks fallbacks() {
        // The lambdas capture this, so the Pings object must outlive the fallbacks; merged uses
        // them only inside its own call.
        return {[this] {
                    ++udp_calls;
                    return udp;
                },
                [this] {
                    ++system_calls;
                    return system;
                }};
    }
};

ServerStatus merged(const std::optional<ServerStatus>& a2s,
                    const std::optional<BattleMetricsRecord>& bm, Pings& pings,
                    std::string* log = nullptr) {
    ServerStatus out;
    ::testing::internal::CaptureStdout();
    out = merge_server_status(a2s, bm, pings.fallbacks());
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (log) *log = text;
    return out;
}

// The cases bracket the threshold: 499 ms is online and 500 ms is not. With no record at all, only
// the system ping is asked, never the UDP one.
TEST(Merge, NothingAnsweredGivesThePingOnlyStatusOnlineBelow500ms) {
    for (const auto& [ms, online] :
         {std::pair{0u, true}, {499u, true}, {500u, false}, {999u, false}}) {
        Pings pings;
        pings.system = ms;
        std::string log;
        const auto status = merged(std::nullopt, std::nullopt, pings, &log);
        EXPECT_EQ(status.online, online) << ms;
        EXPECT_EQ(status.ping, ms);
        EXPECT_EQ(dump_compact(server_status_to_json(status)),
                  R"({"online":)" + std::string(online ? "true" : "false") +
                      R"(,"players":0,"max_players":60,"ping":)" + std::to_string(ms) +
                      R"(,"name":"ОРВЕН","map":"Livonia","time":null,"mods":[]})");
        EXPECT_EQ(pings.udp_calls, 0);
        EXPECT_EQ(log, "[QueryServer] Both sources failed, using ping only\n");
    }
}

// The UDP ping of 41 ms answers, so the status is online even though the record says it is not,
// and the system ping is never called.
TEST(Merge, OnlyBattleMetricsTakesItsFieldsAndAUdpPingMakesItOnline) {
    Pings pings;
    pings.udp = 41;
    std::string log;
    auto status = merged(std::nullopt, bm_record(), pings, &log);
    EXPECT_EQ(log, "[QueryServer] Only BattleMetrics available: 9 players\n");
    EXPECT_TRUE(status.online);  // although BattleMetrics says it is not online
    EXPECT_EQ(status.ping, 41u);
    EXPECT_EQ(status.players, 9u);
    EXPECT_EQ(status.max_players, 80u);
    EXPECT_EQ(status.name, "BM name");
    EXPECT_EQ(status.map, "Livonia");
    EXPECT_EQ(status.time, "18:30");
    EXPECT_EQ(status.mods, bm_record().mods);
    EXPECT_EQ(pings.system_calls, 0);

    // Both fallbacks are tried once, UDP first. Its empty result lets the system ping's 120 ms
    // stand, and online then follows the record's own flag.
    Pings silent;
    silent.system = 120;
    // Built whole: GCC 12 takes a reset() of the copied name for a use before initialisation.
    const BattleMetricsRecord record{std::nullopt, 9, 80, true, "18:30", bm_record().mods};
    status = merged(std::nullopt, record, silent);
    EXPECT_EQ(silent.udp_calls, 1);
    EXPECT_EQ(silent.system_calls, 1);
    EXPECT_EQ(status.ping, 120u);
    EXPECT_TRUE(status.online);  // BattleMetrics' word when the server itself is silent
    EXPECT_FALSE(status.name);
}

// A2S alone passes through field for field, and neither ping is asked, since A2S already carries
// its ping of 33.
TEST(Merge, OnlyA2sIsTheA2sStatusUnchanged) {
    Pings pings;
    std::string log;
    const auto status = merged(a2s_status(), std::nullopt, pings, &log);
    EXPECT_EQ(log, "[QueryServer] Only A2S available: 7 players\n");
    EXPECT_EQ(server_status_to_json(status), server_status_to_json(a2s_status()));
    EXPECT_EQ(pings.udp_calls + pings.system_calls, 0);
}

TEST(Merge, BothTakeCountsFromA2sAndNameTimeModsFromBattleMetrics) {
    Pings pings;
    std::string log;
    auto status = merged(a2s_status(), bm_record(), pings, &log);
    EXPECT_EQ(log, "[QueryServer] Both sources available. A2S: 7 players, BM: 9 players\n");
    EXPECT_TRUE(status.online);
    EXPECT_EQ(status.players, 7u);
    EXPECT_EQ(status.max_players, 50u);
    EXPECT_EQ(status.ping, 33u);
    EXPECT_EQ(status.name, "BM name");
    EXPECT_EQ(status.map, "chernarusplus");
    EXPECT_EQ(status.time, "18:30");
    EXPECT_EQ(status.mods, bm_record().mods);

    // Without a BattleMetrics name, the merge falls back to the A2S name. Without a BattleMetrics
    // time, the time stays empty.
    auto bare = bm_record();
    bare.name.reset();
    bare.time.reset();
    status = merged(a2s_status(), bare, pings);
    EXPECT_EQ(status.name, "A2S name");
    EXPECT_FALSE(status.time);  // the A2S time is not used when BattleMetrics answered
    EXPECT_EQ(pings.udp_calls + pings.system_calls, 0);
}

}  // namespace
}  // namespace orven
