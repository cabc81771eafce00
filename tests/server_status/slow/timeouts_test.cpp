// The shipped waits, for real: a silent server or a hanging web service costs what the waits
// say and no more.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "../peer.hpp"
#include "server_status/server_query.hpp"

namespace orven {
namespace {

using namespace std::chrono_literals;
using test::A2sPeer;
using test::BattleMetricsPeer;
using test::captured_stdout;
using ::testing::HasSubstr;

// steady_clock is used so that changes to the system clock during a run cannot skew the measured
// time.
template <class F>
std::chrono::steady_clock::duration timed(F&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::steady_clock::now() - start;
}

TEST(ShippedWaits, ASilentServerTimesOutEveryPingAttempt) {
    A2sPeer peer(Json{{"faults", {{"info", {{"silent", true}}}}}});
    std::optional<std::uint32_t> best;
    std::string log;
    // Five waits of 1.5 s and five pauses of 50 ms.
    const auto took =
        timed([&] { log = captured_stdout([&] { best = udp_ping("127.0.0.1", peer.port()); }); });
    EXPECT_FALSE(best);
    // The lower bound is the five waits alone. The upper bound leaves room for a slow scheduler.
    EXPECT_GE(took, 7500ms);
    EXPECT_LT(took, 11s);
    for (int n = 1; n <= 5; ++n)
        EXPECT_THAT(log, HasSubstr("[Ping] Attempt " + std::to_string(n) + ": timeout\n"));
    EXPECT_THAT(log, HasSubstr("[Ping] All attempts failed\n"));
    // Exactly five info requests reach the peer, so no attempt is retried beyond the five.
    EXPECT_EQ(peer.requests("info").size(), 5u);
}

TEST(ShippedWaits, ASilentServerGivesNoInformationAfterThreeSeconds) {
    A2sPeer peer(Json{{"faults", {{"info", {{"silent", true}}}}}});
    std::optional<ServerStatus> status;
    const auto took =
        timed([&] { captured_stdout([&] { status = query_a2s_info("127.0.0.1", peer.port()); }); });
    EXPECT_FALSE(status);
    // About 3 s of waiting with no answer gives an empty result. 2900 ms allows for timer
    // granularity.
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 5500ms);
}

TEST(ShippedWaits, ASilentPlayerListCostsThreeSecondsAndLeavesTheInfoCount) {
    A2sPeer peer(Json{{"info", {{"players", 7}}}, {"faults", {{"players", {{"silent", true}}}}}});
    std::optional<ServerStatus> status;
    std::string log;
    const auto took = timed(
        [&] { log = captured_stdout([&] { status = query_a2s_info("127.0.0.1", peer.port()); }); });
    ASSERT_TRUE(status);
    // The info answer still stands when the player list never arrives, and its count of 7 is kept.
    EXPECT_EQ(status->players, 7u);
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 5500ms);
    EXPECT_THAT(log, HasSubstr("[A2S] A2S_PLAYER failed, using A2S_INFO count: 7\n"));
}

TEST(ShippedWaits, TheWebServiceGetsTenSecondsForTheWholeExchange) {
    for (const char* fault : {"hang", "slow_body"}) {
        // Both a stalled reply and a body sent slowly are tried.
        BattleMetricsPeer peer(Json{{"fault", fault}, {"hang_s", 14}});
        std::optional<BattleMetricsRecord> record;
        const auto took = timed([&] {
            captured_stdout([&] { record = query_battlemetrics("127.0.0.1", 2302, peer.url()); });
        });
        EXPECT_FALSE(record) << fault;
        // The whole exchange is cut off near 10 s. The upper bound equals hang_s, so the query
        // ends before the peer's stall does.
        EXPECT_GE(took, 9500ms) << fault;
        EXPECT_LT(took, 14s) << fault;
    }
}

}  // namespace
}  // namespace orven
