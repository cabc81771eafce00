// The BattleMetrics lookup over real HTTP against the loopback stand-in.

#ifndef _WIN32

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peer.hpp"
#include "server_status/battlemetrics.hpp"

namespace orven {
namespace {

using test::BattleMetricsPeer;
using test::captured_stdout;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Json kListing = {
    {"data",
     Json::array({{{"id", "1"},
                   {"attributes",
                    {{"name", "ОРВЕН | Livonia"},
                     {"ip", "127.0.0.1"},
                     {"port", 2302},
                     {"players", 17},
                     {"maxPlayers", 60},
                     {"status", "online"},
                     {"details",
                      {{"time", "14:05"}, {"modIds", {1559212036}}, {"modNames", {"CF"}}}}}}}})}};

std::optional<BattleMetricsRecord> lookup(const BattleMetricsPeer& peer,
                                          std::string* log = nullptr) {
    std::optional<BattleMetricsRecord> out;
    const std::string text =
        captured_stdout([&] { out = query_battlemetrics("127.0.0.1", 2302, peer.url()); });
    if (log) *log = text;
    return out;
}

// The peer records the request line, which shows the request target is sent as built, with literal
// brackets and the percent-encoded search word.
TEST(BattleMetricsLookup, SendsTheExactRequestTargetAndReadsTheEntry) {
    BattleMetricsPeer peer(Json{{"body", kListing}});
    std::string log;
    const auto record = lookup(peer, &log);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "ОРВЕН | Livonia");
    EXPECT_EQ(record->players, 17u);
    EXPECT_TRUE(record->online);
    EXPECT_EQ(record->time, "14:05");
    EXPECT_EQ(record->mods, (std::vector<ModInfo>{{"1559212036", "CF"}}));
    EXPECT_THAT(
        peer.log_lines(),
        ElementsAre(
            "GET /servers?filter[game]=dayz&filter[search]=%D0%9E%D0%A0%D0%92%D0%95%D0%9D"));
    EXPECT_THAT(
        log,
        HasSubstr("[BattleMetrics] Fetching: " + peer.url() +
                  "/servers?filter[game]=dayz&filter[search]=%D0%9E%D0%A0%D0%92%D0%95%D0%9D\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Found 1 servers in response\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Checking: ОРВЕН | Livonia (127.0.0.1:2302)\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Server status: online, players: 17/60\n"));
    // The details are logged as compact JSON with their keys in the order they were sent.
    EXPECT_THAT(
        log,
        HasSubstr(
            R"([BattleMetrics] Details: {"time":"14:05","modIds":[1559212036],"modNames":["CF"]})"));
    EXPECT_THAT(
        log,
        HasSubstr("[BattleMetrics] Result: ОРВЕН | Livonia online=true, players=17, mods=1\n"));
}

// A 503 status with a listing still yields the entry, and a 429 fails only because its body has no
// data list.
TEST(BattleMetricsLookup, TheHttpStatusIsNotExamined) {
    BattleMetricsPeer listing(Json{{"status", 503}, {"body", kListing}});
    EXPECT_TRUE(lookup(listing));
    BattleMetricsPeer error(Json{{"status", 429}, {"body", {{"errors", {{{"status", "429"}}}}}}});
    EXPECT_FALSE(lookup(error));
}

// An HTML body, an empty body, a closed connection and a 17 MiB body each yield nothing.
TEST(BattleMetricsLookup, BrokenRepliesGiveNothing) {
    const Json scenarios[] = {
        {{"body_text", "<html>Bad gateway</html>"}},
        {{"body_text", ""}},
        {{"fault", "close"}},
        {{"fault", "huge"}, {"huge_mb", 17}},  // over the 16 MiB cap, valid JSON all the same
    };
    for (const auto& scenario : scenarios) {
        BattleMetricsPeer peer(scenario);
        EXPECT_FALSE(lookup(peer)) << scenario;
    }
}

// The listing with `details` (and the name) as given, the rest as a matching entry has it.
std::string listing_with(const std::string& details, const std::string& name = "ОРВЕН | Livonia") {
    return R"({"data":[{"attributes":{"name":)" + Json(name).dump() +
           R"(,"ip":"127.0.0.1","port":2302,"players":17,"maxPlayers":60,"status":"online","details":)" +
           details + "}}]}";
}

// A peer that nests or floods its reply: a reply too deep is refused with a log line that says
// so, and whatever is logged of a long one is a summary, never the whole of it.
TEST(BattleMetricsLookup, RepliesPastTheLimitsAreRefusedOrLoggedInShort) {
    // The outer object, data array, entry and attributes make 4 levels, so the 60 nested arrays in
    // the "at the limit" case reach exactly 64 and are accepted.
    const std::string deep(1'000'000, '[');
    const struct {
        const char* name;
        std::string body;
        bool found;
        const char* logged;  // a line the log must hold
    } cases[] = {
        {"a million levels", listing_with(deep + std::string(1'000'000, ']')), false,
         "[BattleMetrics] Reply refused: JSON nested deeper than 64 levels\n"},
        {"unclosed", listing_with(deep), false,
         "[BattleMetrics] Reply refused: JSON nested deeper than 64 levels\n"},
        {"at the limit", listing_with(std::string(60, '[') + std::string(60, ']')), true,
         "[BattleMetrics] Details: [[[["},
        {"a long text", listing_with(Json(std::string(3'000'000, 'd')).dump()), true,
         "dddd… (3000002 bytes)\n"},
        {"a long name", listing_with("null", "ОРВЕН" + std::string(3'000'000, 'n')), true,
         "nnnn… (3000010 bytes) (127.0.0.1:2302)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BattleMetricsPeer peer(Json{{"body_text", c.body}});
        std::string log;
        EXPECT_EQ(lookup(peer, &log).has_value(), c.found);
        EXPECT_THAT(log, HasSubstr(c.logged));
        // Bounds the whole log, so no case may print a reply in full.
        EXPECT_LT(log.size(), 16u * 1024) << log.substr(0, 500);
    }
}

// A port with nothing listening yields no record.
TEST(BattleMetricsLookup, NothingListeningGivesNothing) {
    std::optional<BattleMetricsRecord> record;
    captured_stdout([&] {
        record = query_battlemetrics("127.0.0.1", 2302,
                                     "http://127.0.0.1:" + std::to_string(test::closed_port()));
    });
    EXPECT_FALSE(record);
}

}  // namespace
}  // namespace orven

#endif
