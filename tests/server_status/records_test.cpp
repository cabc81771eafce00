// The JSON forms of ServerQuery, ServerStatus and PlayerEntry.

#include "server_status/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace orven {
namespace {

using ::testing::HasSubstr;

// A default ServerStatus is offline, with 0 players, 60 max, ping 999, null texts and no mods. All
// eight keys are written every time, in this fixed order, with no spaces in the compact dump.
TEST(ServerStatusJson, AlwaysWritesTheEightKeysInOrderWithNullsForAbsentTexts) {
    EXPECT_EQ(dump_compact(server_status_to_json(ServerStatus{})),
              R"({"online":false,"players":0,"max_players":60,"ping":999,"name":null,"map":null,)"
              R"("time":null,"mods":[]})");
    ServerStatus full{true, 12, 70, 23, "ОРВЕН", "enoch", "14:05", {{"1559212036", "CF"}}};
    EXPECT_EQ(
        dump_compact(server_status_to_json(full)),
        R"({"online":true,"players":12,"max_players":70,"ping":23,"name":"ОРВЕН","map":"enoch",)"
        R"("time":"14:05","mods":[{"workshop_id":"1559212036","name":"CF"}]})");
}

TEST(PlayerEntryJson, WritesANonFiniteDurationAsNullAndAFloatAsItsShortestText) {
    // 0.1f prints as 0.1, the shortest text that reads back as the same float, not the longer text
    // of its double widening.
    EXPECT_EQ(dump_compact(player_entry_to_json({"Alice", -5, 0.1f})),
              R"({"name":"Alice","score":-5,"duration":0.1})");
    // A whole-valued float keeps its ".0", so it stays a number with a fraction part in JSON.
    EXPECT_EQ(dump_compact(player_entry_to_json({"B", 0, 3601.0f})),
              R"({"name":"B","score":0,"duration":3601.0})");
    // Both infinities and NaN have no JSON literal, so each must come out as null.
    for (float odd :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(dump_compact(player_entry_to_json({"C", 1, odd})),
                  R"({"name":"C","score":1,"duration":null})");
    }
}

TEST(ServerQueryReader, TakesAnObjectOrATripleOfValues) {
    // In object form, key order does not matter and the unknown key "x" is ignored. The port key
    // must be spelled exactly queryPort.
    const auto object = read_server_query(
        Json::parse(R"({"queryPort": 27016, "x": 1, "ip": "1.2.3.4", "port": 2302})"));
    EXPECT_EQ(object.ip, "1.2.3.4");
    EXPECT_EQ(object.port, 2302);
    EXPECT_EQ(object.query_port, 27016);
    // In array form, fields are read by position (ip, port, query_port). 0 and 65535, the ends of
    // the u16 range, are both accepted.
    const auto triple = read_server_query(Json::parse(R"(["host.example", 0, 65535])"));
    EXPECT_EQ(triple.ip, "host.example");
    EXPECT_EQ(triple.port, 0);
    EXPECT_EQ(triple.query_port, 65535);
}

// Every case must throw JsonReadError whose message contains the given text. The arrays must have
// exactly three elements, and field names are case-sensitive. A port must be an integer from 0 to
// 65535, and 1e3 is refused even though its value is whole.
TEST(ServerQueryReader, RefusalsNameWhatWasExpected) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {R"(["127.0.0.1", 2302])", "struct ServerQuery with 3 elements"},
        {R"(["127.0.0.1", 2302, 27016, 1])", "fewer elements in array"},
        {R"("127.0.0.1:2302")", "expected struct ServerQuery"},
        {R"({"ip": "a", "port": 1})", "missing field `queryPort`"},
        {R"({"ip": "a", "port": 1, "queryport": 2})", "missing field `queryPort`"},
        {R"({"ip": 1, "port": 1, "queryPort": 2})", "expected a string"},
        {R"(["a", -1, 2])", "expected u16"},
        {R"(["a", 1.5, 2])", "expected u16"},
        {R"(["a", 1e3, 2])", "expected u16"},
        {R"(["a", 65536, 2])", "expected u16"},
        {R"(["a", "2302", 2])", "expected u16"},
    };
    for (const auto& c : cases) {
        try {
            read_server_query(Json::parse(c.json));
            // Reached only when no exception was thrown, which counts as a failure.
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const JsonReadError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.json;
        }
    }
}

}  // namespace
}  // namespace orven
