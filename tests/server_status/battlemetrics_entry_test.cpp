// Finding the server in a BattleMetrics reply and reading its record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server_status/battlemetrics.hpp"

namespace orven {
namespace {

using ::testing::HasSubstr;

std::optional<BattleMetricsRecord> find(const char* reply, const std::string& ip = "10.0.0.1",
                                        std::uint16_t port = 2302, std::string* log = nullptr) {
    ::testing::internal::CaptureStdout();
    auto out = find_battlemetrics_entry(Json::parse(reply), ip, port);
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (log) *log = text;
    return out;
}

// A trailing slash on the base URL is dropped, so the path is not doubled; the filter brackets
// stay literal, and the search word is percent-encoded.
TEST(BattleMetricsUrl, EncodesTheProjectWordAndKeepsBracketsLiteral) {
    const std::string query =
        "/servers?filter[game]=dayz&filter[search]=%D0%9E%D0%A0%D0%92%D0%95%D0%9D";
    EXPECT_EQ(battlemetrics_servers_url("https://api.battlemetrics.com"),
              "https://api.battlemetrics.com" + query);
    EXPECT_EQ(battlemetrics_servers_url("http://127.0.0.1:8080/"), "http://127.0.0.1:8080" + query);
}

// An entry whose ip and port both match wins over an earlier name match; with no address match,
// the first entry whose name holds the word is returned.
TEST(BattleMetricsEntry, TheExactAddressWinsOverAnEarlierNameMatch) {
    const char* reply = R"({"data": [
        {"attributes": {"name": "ОРВЕН #1", "ip": "10.0.0.9", "port": 2302, "players": 1, "status": "online"}},
        {"attributes": {"name": "ОРВЕН #2", "ip": "10.0.0.1", "port": 2302, "players": 2, "status": "online"}}]})";
    auto record = find(reply);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "ОРВЕН #2");
    EXPECT_EQ(record->players, 2u);
    // Another server of the project, listed nowhere by address: the first by name serves.
    record = find(reply, "10.0.0.5");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "ОРВЕН #1");
}

// The same ip on port 2402 is not an address match, and the lowercase spelling in the second entry
// does not count as a name match, so nothing is found.
TEST(BattleMetricsEntry, TheRightIpOnAnotherPortWithoutTheWordIsNotFound) {
    std::string log;
    EXPECT_FALSE(
        find(R"({"data": [{"attributes": {"name": "Other", "ip": "10.0.0.1", "port": 2402}},
                                    {"attributes": {"name": "орвен", "ip": "1.1.1.1", "port": 2302}}]})",
             "10.0.0.1", 2302, &log));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Found 2 servers in response\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Checking: Other (10.0.0.1:2402)\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Server not found\n"));
}

// Missing fields take defaults: no name, players 0, max 60, offline unless status is "online", no
// time and no mods; the log prints the empty name and status "unknown".
TEST(BattleMetricsEntry, ReadsCountsStatusAndDefaults) {
    std::string log;
    auto record = find(R"({"data": [{"attributes": {"ip": "10.0.0.1", "port": 2302}}]})",
                       "10.0.0.1", 2302, &log);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->name);
    EXPECT_EQ(record->players, 0u);
    EXPECT_EQ(record->max_players, 60u);
    EXPECT_FALSE(record->online);
    EXPECT_FALSE(record->time);
    EXPECT_TRUE(record->mods.empty());
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Checking:  (10.0.0.1:2302)\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Server status: unknown, players: 0/60\n"));
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Result:  online=false, players=0, mods=0\n"));

    // Numbers with a sign, a fraction or an exponent are of another type; ports keep 16 bits.
    record = find(R"({"data": [{"attributes": {"ip": "10.0.0.1", "port": 67838, "players": -3,
                     "maxPlayers": 1.5e2, "status": "online", "name": 5}}]})",
                  "10.0.0.1", 2302, &log);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->players, 0u);
    EXPECT_EQ(record->max_players, 60u);
    EXPECT_TRUE(record->online);
    EXPECT_FALSE(record->name);
}

// Names are paired with ids by position in modIds: the null at position 2 is skipped but still
// takes "C", so 789 at position 3 has no name and gets "Mod 789".
TEST(BattleMetricsEntry, ModIdsTakeNamesByPositionAndSkippedIdsKeepTheirPlace) {
    auto record = find(R"({"data": [{"attributes": {"name": "ОРВЕН", "details": {
        "modIds": [123, "456", null, 789], "modNames": ["A", "B", "C"], "time": "12:34"}}}]})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mods, (std::vector<ModInfo>{{"123", "A"}, {"456", "B"}, {"789", "Mod 789"}}));
    EXPECT_EQ(record->time, "12:34");

    // A name that is not a string drops out, so the later names move up.
    record = find(R"({"data": [{"attributes": {"name": "ОРВЕН", "details": {
        "modIds": [1, 2, 3], "modNames": ["A", 7, "C"]}}}]})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mods, (std::vector<ModInfo>{{"1", "A"}, {"2", "C"}, {"3", "Mod 3"}}));

    // -1 and 2.5 are skipped, 4 has no name because modNames is not an array, and a numeric time
    // is ignored.
    record = find(
        R"({"data": [{"attributes": {"name": "ОРВЕН", "details": {"modIds": [-1, 2.5, 4], "modNames": "x",
        "time": 5}}}]})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mods, (std::vector<ModInfo>{{"4", "Mod 4"}}));
    EXPECT_FALSE(record->time);
}

// No entry has address x:1, so the name match is returned; null details are logged as "null".
TEST(BattleMetricsEntry, NullDetailsAreLoggedAndGiveNoModsAndNoTime) {
    std::string log;
    const auto record =
        find(R"({"data": [{"attributes": {"name": "ОРВЕН", "details": null}}]})", "x", 1, &log);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->mods.empty());
    EXPECT_FALSE(record->time);
    EXPECT_THAT(log, HasSubstr("[BattleMetrics] Details: null\n"));
}

// An entry without attributes, a non-object entry, a data field that is not an array, an error
// body and a top-level array each end the lookup with nothing, even when a matching entry comes
// later.
TEST(BattleMetricsEntry, AMalformedEntryOrListEndsTheLookup) {
    EXPECT_FALSE(find(R"({"data": [{"id": "1"}, {"attributes": {"name": "ОРВЕН"}}]})"));
    EXPECT_FALSE(find(R"({"data": ["x", {"attributes": {"name": "ОРВЕН"}}]})"));
    EXPECT_FALSE(find(R"({"data": {"attributes": {"name": "ОРВЕН"}}})"));
    EXPECT_FALSE(find(R"({"errors": [{"status": "429"}]})"));
    EXPECT_FALSE(find(R"([1, 2])"));
    // A name match before the malformed entry still serves.
    const auto record = find(R"({"data": [{"attributes": {"name": "ОРВЕН"}}, {"id": "2"}]})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "ОРВЕН");
}

}  // namespace
}  // namespace orven
