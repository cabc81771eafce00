// The A2S requests and reply parsers, byte for byte, whatever a server sends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "server_status/a2s.hpp"

namespace orven {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a byte vector from int literals, keeping the low 8 bits of each, so 0xFF bytes and
// character literals can share one list.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Appends the text's bytes and then a 00 terminator; passing terminate as false leaves a string
// that runs to the end of the datagram.
void append(Bytes& out, std::string_view text, bool terminate = true) {
    out.insert(out.end(), text.begin(), text.end());
    if (terminate) out.push_back(0);
}

// Copies the value's bytes in host memory order, which is little-endian order only on a
// little-endian host; the same helper writes the 2-byte, 4-byte, float and 8-byte fields.
template <class T>
void append_le(Bytes& out, T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
}

// Builds an information reply: four header bytes, type 'I', a protocol byte, four terminated
// strings with name and map first, a 2-byte app id, the player and max-player bytes, then one more
// string; the default max of 70 differs from the parser's default of 60, so a test can tell a read
// count from a default.
Bytes info_reply(std::string_view name = "ОРВЕН | PvE", std::string_view map = "enoch",
                 int players = 12, int max_players = 70) {
    Bytes out = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 17});
    append(out, name);
    append(out, map);
    append(out, "dayz");
    append(out, "DayZ");
    append_le<std::uint16_t>(out, 0x5FAC);
    out.push_back(static_cast<std::uint8_t>(players));
    out.push_back(static_cast<std::uint8_t>(max_players));
    // Bytes after the counts that the tests using this reply assert nothing about; a reply ending
    // here yields no keywords.
    append(out, "trailing fields are never read");
    return out;
}

// A DayZ server's information reply as it comes: the app id field 0, the game id in the extra
// data, and the keywords ending in the in-game time.
constexpr std::string_view kDayzKeywords =
    "battleye,no3rd,external,privHive,shard,lqs0,etm4.000000,entm6.000000,mod,09:07";

// Builds the information reply of dayz_info_head through the version string and its 00, with app
// id 0 and counts 41 and 60; its size is the offset of the extra-data flag byte, which tests use
// to compute prefix lengths.
Bytes dayz_info_head() {
    Bytes out = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 17});
    append(out, "ОРВЕН | Livonia PvE | 1PP");
    append(out, "enoch");
    append(out, "dayz");
    append(out, "DayZ");
    append_le<std::uint16_t>(out, 0);
    out.push_back(41);  // players
    out.push_back(60);  // max players
    // Five one-byte fields written raw between the counts and the version string; they are fixed
    // so the head always has the same length.
    for (int b : {0, int{'d'}, int{'w'}, 0, 1}) out.push_back(static_cast<std::uint8_t>(b));
    append(out, "1.29.162510");
    return out;
}

// Appends the flag byte and then the flagged fields in the order the parser expects: 2-byte port,
// 8-byte Steam id, terminated keywords and an 8-byte game id.
Bytes dayz_info_reply(std::string_view keywords = kDayzKeywords) {
    Bytes out = dayz_info_head();
    // The spectator flag is left out, so no spectator port or name sits between the Steam id and
    // the keywords; the parser reports this combination as 0xB1.
    out.push_back(EDF_PORT | EDF_STEAM_ID | EDF_KEYWORDS | EDF_GAME_ID);
    append_le<std::uint16_t>(out, 2302);
    append_le<std::uint64_t>(out, 90176321554132999ull);
    append(out, keywords);
    append_le<std::uint64_t>(out, 221100);
    return out;
}

// One record of a player reply: a terminated name, a 4-byte score and a 4-byte float duration.
struct Player {
    std::string name;
    std::int32_t score;
    float duration;
};

// The header count is written apart from the records, so a test can claim more or fewer players
// than it sends; each record is preceded by its index byte.
Bytes player_reply(int header_count, const std::vector<Player>& players) {
    Bytes out = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'D', header_count});
    for (std::size_t i = 0; i < players.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        append(out, players[i].name);
        append_le(out, players[i].score);
        append_le(out, players[i].duration);
    }
    return out;
}

// The 2-byte rule count after type 'E' is independent of the pairs, so a reply can announce rules
// it does not carry.
Bytes rules_reply(int count, const std::vector<std::pair<std::string, std::string>>& pairs) {
    Bytes out = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'E'});
    append_le<std::uint16_t>(out, static_cast<std::uint16_t>(count));
    for (const auto& [key, value] : pairs) {
        append(out, key);
        append(out, value);
    }
    return out;
}

// Returns the first n bytes to imitate a datagram cut short; n must not exceed all.size().
Bytes prefix(const Bytes& all, std::size_t n) {
    return Bytes(all.begin(), all.begin() + static_cast<long>(n));
}

// The info request is header, 'T' and the terminated query string, 4 + 1 + 19 + 1 = 25 bytes, with
// the four challenge bytes added only when a challenge is given; player and rules requests always
// carry four bytes, FF FF FF FF when there is no challenge.
TEST(A2sRequests, AreTheProtocolsBytesWithAndWithoutAChallenge) {
    Bytes info = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'T'});
    append(info, "Source Engine Query");
    EXPECT_EQ(build_request(A2S_INFO), info);
    EXPECT_EQ(build_request(A2S_INFO).size(), 25u);
    Bytes challenged = info;
    for (int b : {1, 2, 3, 4}) challenged.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(build_request(A2S_INFO, Challenge{1, 2, 3, 4}), challenged);

    EXPECT_EQ(build_request(A2S_PLAYER),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 'U', 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(build_request(A2S_PLAYER, Challenge{9, 8, 7, 6}),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 'U', 9, 8, 7, 6}));
    EXPECT_EQ(build_request(A2S_RULES),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 'V', 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(build_request(A2S_RULES, Challenge{9, 8, 7, 6}),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 'V', 9, 8, 7, 6}));
}

// Only the type byte at offset 4 and bytes 5 to 8 matter: an all-zero header still passes, a tenth
// byte is ignored, and eight bytes or type 'I' give nothing.
TEST(A2sChallenge, NeedsTypeAAndNineBytes) {
    EXPECT_EQ(challenge_of(bytes({0, 0, 0, 0, 'A', 1, 2, 3, 4})), (Challenge{1, 2, 3, 4}));
    EXPECT_EQ(challenge_of(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'A', 1, 2, 3, 4, 5})),
              (Challenge{1, 2, 3, 4}));
    EXPECT_FALSE(challenge_of(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'A', 1, 2, 3})));
    EXPECT_FALSE(challenge_of(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 1, 2, 3, 4})));
}

TEST(A2sInfoParser, ReadsNameMapAndCountsAndNeverTheHeader) {
    Bytes reply = info_reply();
    reply[0] = 0x12;  // the header is not examined
    const auto info = parse_a2s_info(reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "ОРВЕН | PvE");
    EXPECT_EQ(info->map, "enoch");
    EXPECT_EQ(info->players, 12u);
    EXPECT_EQ(info->max_players, 70u);
}

// Each prefix length ends the reply inside a different field, and every field the prefix does not
// fully hold takes its default.
TEST(A2sInfoParser, TruncatedRepliesTakeTheDefaults) {
    const Bytes full = info_reply("Srv", "map", 5, 50);
    // header 0-4, protocol 5, "Srv\0" 6-9, "map\0" 10-13, "dayz\0" 14-18, "DayZ\0" 19-23,
    // app id 24-25, players 26, max 27.
    struct Case {
        std::size_t length;
        const char* name;
        const char* map;
        std::uint32_t players, max_players;
    } cases[] = {
        {10, "Srv", "", 0, 60},    {12, "Srv", "ma", 0, 60},  {26, "Srv", "map", 0, 60},
        {27, "Srv", "map", 5, 60}, {28, "Srv", "map", 5, 50},
    };
    // For example, length 12 holds "ma" without its 00, so the map is the unterminated "ma";
    // length 26 stops before the players byte, so players is 0 and max players the default 60.
    for (const auto& c : cases) {
        const auto info = parse_a2s_info(prefix(full, c.length));
        ASSERT_TRUE(info) << c.length;
        EXPECT_EQ(info->name, c.name) << c.length;
        EXPECT_EQ(info->map, c.map) << c.length;
        EXPECT_EQ(info->players, c.players) << c.length;
        EXPECT_EQ(info->max_players, c.max_players) << c.length;
    }
    // Nine bytes are refused, while ten, which hold "Srv" and its 00, are enough.
    EXPECT_FALSE(parse_a2s_info(prefix(full, 9)));
}

// Without a 00, the name takes every byte to the end, and the map and counts fall back to their
// defaults.
TEST(A2sInfoParser, ANameWithoutTerminatorRunsToTheEnd) {
    Bytes reply = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 17});
    append(reply, "NameWithoutEnd", false);
    const auto info = parse_a2s_info(reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "NameWithoutEnd");
    EXPECT_EQ(info->map, "");
    EXPECT_EQ(info->players, 0u);
    EXPECT_EQ(info->max_players, DEFAULT_MAX_PLAYERS);
}

// Any type byte other than 'I' is refused, including the challenge type 'A' and a zero byte.
TEST(A2sInfoParser, OtherTypesAreRefused) {
    for (int type : {int{'A'}, int{'D'}, int{'E'}, int{'m'}, 0}) {
        Bytes reply = info_reply();
        reply[4] = static_cast<std::uint8_t>(type);
        EXPECT_FALSE(parse_a2s_info(reply)) << type;
    }
}

// 0xC3 followed by 'B' lacks its continuation byte, and 0xFF is never valid, so each becomes one
// U+FFFD (EF BF BD); the lone 0xD0 before the map's 00 does the same.
TEST(A2sTexts, InvalidUtf8BecomesReplacementCharacters) {
    Bytes reply = bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 17, 'A', 0xC3, 'B', 0xFF, 0});
    append(reply, "m\xD0");
    const auto info = parse_a2s_info(reply);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name,
              "A\xEF\xBF\xBD"
              "B\xEF\xBF\xBD");
    EXPECT_EQ(info->map, "m\xEF\xBF\xBD");
}

// Every flagged field is read in order; the time is the last keyword, "09:07", and the spectator
// fields stay empty because their flag is clear.
TEST(A2sInfoParser, ReadsTheExtraDataOfADayzReplyAndTheTimeAtTheEndOfItsKeywords) {
    const auto info = parse_a2s_info(dayz_info_reply());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "ОРВЕН | Livonia PvE | 1PP");
    EXPECT_EQ(info->players, 41u);
    EXPECT_EQ(info->max_players, 60u);
    EXPECT_EQ(info->extra_flags, 0xB1);
    EXPECT_EQ(info->game_port, 2302);
    EXPECT_EQ(info->steam_id, 90176321554132999ull);
    EXPECT_FALSE(info->spectator_port);
    EXPECT_FALSE(info->spectator_name);
    EXPECT_EQ(info->keywords, kDayzKeywords);
    EXPECT_EQ(info->game_id, 221100u);
    EXPECT_EQ(info->time, "09:07");
}

TEST(A2sInfoParser, KeywordsCutByTheDatagramsEndGiveNoTime) {
    const Bytes full = dayz_info_reply("battleye,13:35");
    // Index of the keywords' 00: the full reply ends with that byte and then eight game-id bytes,
    // so a prefix holds whole keywords only when n exceeds this index.
    const std::size_t keywords_end = full.size() - 8 - 1;  // the keywords' 00, then the game id
    // Starts at the head alone, with no flag byte, and adds one byte per step up to the full
    // reply.
    for (std::size_t n = dayz_info_head().size(); n <= full.size(); ++n) {
        const auto info = parse_a2s_info(prefix(full, n));
        ASSERT_TRUE(info) << n;
        const bool whole = n > keywords_end;
        EXPECT_EQ(info->keywords.has_value(), whole) << n;
        EXPECT_EQ(info->time, whole ? std::optional<std::string>("13:35") : std::nullopt) << n;
        EXPECT_EQ(info->game_id.has_value(), n == full.size()) << n;
        // A field the datagram holds only in part is not there at all.
        EXPECT_EQ(info->game_port.has_value(), n >= dayz_info_head().size() + 3) << n;
    }
}

// The spectator port and name follow the flag byte directly here because the port and Steam id
// flags are clear.
TEST(A2sInfoParser, EachExtraFieldIsReadOnlyWithItsFlagAndInItsPlace) {
    // Spectator port and name come between the Steam id and the keywords.
    Bytes spectator = dayz_info_head();
    spectator.push_back(EDF_SPECTATOR | EDF_KEYWORDS);
    append_le<std::uint16_t>(spectator, 27020);
    append(spectator, "ОРВЕН TV");
    append(spectator, "pve,21:00");
    auto info = parse_a2s_info(spectator);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->spectator_port, 27020);
    EXPECT_EQ(info->spectator_name, "ОРВЕН TV");
    EXPECT_EQ(info->time, "21:00");
    EXPECT_FALSE(info->game_port);
    EXPECT_FALSE(info->game_id);

    // Keywords in the datagram but no flag for them: not read.
    Bytes unflagged = dayz_info_head();
    unflagged.push_back(EDF_PORT);
    append_le<std::uint16_t>(unflagged, 2302);
    append(unflagged, "battleye,13:35");
    info = parse_a2s_info(unflagged);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->game_port, 2302);
    EXPECT_FALSE(info->keywords);
    EXPECT_FALSE(info->time);

    // A version without its 00 leaves no room for the extra data.
    Bytes no_flag = dayz_info_head();
    // Removes the version string's 00, so the version runs to the end and no byte is left for the
    // flag.
    no_flag.pop_back();
    info = parse_a2s_info(no_flag);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->extra_flags);
    EXPECT_FALSE(info->time);

    // A reply that ends with the counts has no extra data and still serves.
    info = parse_a2s_info(info_reply());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->max_players, 70u);
    EXPECT_FALSE(info->keywords);
}

// The time is the last keyword consisting wholly of one or two ASCII hour digits from 0 to 23, a
// colon and exactly two minute digits from 00 to 59; "7:5", "123:45", "24:00" and "12:60" each
// break one of these rules.
TEST(A2sKeywords, TheLastKeywordWrittenAsAClockTimeIsTheTime) {
    const struct {
        const char* keywords;
        std::optional<std::string> time;
    } cases[] = {
        {"battleye,13:35", "13:35"},
        {"battleye,no3rd,privHive,10:42", "10:42"},
        {"battleye,mod,9:07", "9:07"},
        {"00:00,23:59", "23:59"},
        {"07:15,external", "07:15"},  // the last of the form, wherever it stands
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"7:5", std::nullopt},
        {"123:45", std::nullopt},
        {"1:234", std::nullopt},
        {" 12:30", std::nullopt},
        {"12:30 ", std::nullopt},
        {"12.30", std::nullopt},
        {"gm:1942rp", std::nullopt},
        {"c0-52,pw,e15,", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"1٢:30", std::nullopt},  // digits of another script
    };
    for (const auto& c : cases) EXPECT_EQ(time_from_keywords(c.keywords), c.time) << c.keywords;
}

// The header count is kept as sent (12) although only three records follow; records are read until
// the bytes run out, and an empty name is kept.
TEST(A2sPlayerParser, ReadsRecordsInOrderAndKeepsTheHeaderCount) {
    const auto list = parse_a2s_players(
        player_reply(12, {{"Alice", 5, 61.5f}, {"Боб", -3, 0.25f}, {"", 0, 1.0f}}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->header_count, 12u);
    ASSERT_EQ(list->players.size(), 3u);
    EXPECT_EQ(list->players[0].name, "Alice");
    EXPECT_EQ(list->players[0].score, 5);
    EXPECT_FLOAT_EQ(list->players[0].duration, 61.5f);
    EXPECT_EQ(list->players[1].name, "Боб");
    EXPECT_EQ(list->players[1].score, -3);
    EXPECT_EQ(list->players[2].name, "");
}

// A header count of 1 stops reading after one record even though a second is present.
TEST(A2sPlayerParser, ReadsNoMoreRecordsThanTheHeaderSays) {
    const auto list = parse_a2s_players(player_reply(1, {{"A", 1, 1.0f}, {"B", 2, 2.0f}}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->players.size(), 1u);
}

// A record missing its duration gets 0.0, one missing its score too gets score 0, and either way
// it is still added as the last entry.
TEST(A2sPlayerParser, ARecordCutAfterItsNameHasZeroScoreAndDurationAndEndsTheList) {
    Bytes reply = player_reply(2, {{"Alice", 7, 3.0f}});
    reply.push_back(1);
    append(reply, "Cut");
    append_le<std::int32_t>(reply, 9);  // score, no duration
    auto list = parse_a2s_players(reply);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->players.size(), 2u);
    EXPECT_EQ(list->players[1].name, "Cut");
    EXPECT_EQ(list->players[1].score, 9);
    EXPECT_EQ(list->players[1].duration, 0.0f);

    // Dropping the four score bytes leaves only the index and name of the second record.
    list = parse_a2s_players(prefix(reply, reply.size() - 4));  // the name only
    ASSERT_TRUE(list);
    ASSERT_EQ(list->players.size(), 2u);
    EXPECT_EQ(list->players[1].score, 0);
    EXPECT_EQ(list->players[1].duration, 0.0f);
}

// Six bytes, header plus 'D' plus the count byte, are the minimum; a count with no records still
// gives an empty list.
TEST(A2sPlayerParser, NeedsSixBytesAndTypeD) {
    EXPECT_FALSE(parse_a2s_players(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'D'})));
    EXPECT_FALSE(parse_a2s_players(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'E', 0})));
    const auto empty = parse_a2s_players(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'D', 4}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->header_count, 4u);
    EXPECT_TRUE(empty->players.empty());
}

// Both "serverTime" and "time" set the time, so the later "21:40" overwrites "08:15"; "Time" with
// a non-time value leaves no trace in the log, and mod-related keys are only printed, leaving mods
// empty.
TEST(A2sRulesParser, TheLaterTimeRuleWinsAndModRulesAreOnlyLogged) {
    std::optional<RulesInfo> rules;
    ::testing::internal::CaptureStdout();
    rules = parse_a2s_rules(rules_reply(6, {{"serverTime", "08:15"},
                                            {"Time", "not a time"},
                                            {"time", "21:40"},
                                            {"modList", "@CF"},
                                            {"isModded", "1"},
                                            {"allowedMod", "x"}}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->time, "21:40");
    EXPECT_TRUE(rules->mods.empty());
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Parsing 6 rules\n"));
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Found time: 08:15\n"));
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Found time: 21:40\n"));
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Found mod rule: modList = @CF\n"));
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Found mod rule: isModded = 1\n"));
    EXPECT_THAT(out, HasSubstr("[A2S_RULES] Found mod rule: allowedMod = x\n"));
    EXPECT_THAT(out, Not(HasSubstr("not a time")));
}

// The count promises three rules, but the last key ends at the final byte with no value, so the
// pair is dropped and no time is set.
TEST(A2sRulesParser, AKeyWithNothingAfterItIsDropped) {
    Bytes reply = rules_reply(3, {{"a", "1"}});
    append(reply, "time");  // the key's terminator is the last byte
    ::testing::internal::CaptureStdout();
    const auto rules = parse_a2s_rules(reply);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(rules);
    EXPECT_FALSE(rules->time);
}

// Seven bytes, header, 'E' and the 2-byte count, are the minimum; a count of 0, or a count of 5
// with no pairs behind it, still parses with no time.
TEST(A2sRulesParser, FewerThanSevenBytesIsNothingAndAnEmptyListIsNoTime) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(parse_a2s_rules(bytes({0xFF, 0xFF, 0xFF, 0xFF, 'E', 1})));
    const auto none = parse_a2s_rules(rules_reply(0, {}));
    const auto cut = parse_a2s_rules(rules_reply(5, {}));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->time);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->time);
}

// The sanitizers watch every read: no prefix of a valid reply may reach past its bytes.
TEST(A2sParsers, EveryPrefixOfAValidReplyParsesWithoutFault) {
    const Bytes info = info_reply();
    const Bytes dayz = dayz_info_reply();
    const Bytes players =
        player_reply(3, {{"Alice", 5, 61.5f}, {"Боб", -3, 0.25f}, {"C", 0, 1.0f}});
    const Bytes rules = rules_reply(3, {{"serverTime", "08:15"}, {"modIds", "1;2"}, {"x", "y"}});
    ::testing::internal::CaptureStdout();
    // Results are discarded; what matters is that each prefix, from empty to full, parses with no
    // read past its bytes.
    for (std::size_t n = 0; n <= info.size(); ++n) parse_a2s_info(prefix(info, n));
    for (std::size_t n = 0; n <= dayz.size(); ++n) parse_a2s_info(prefix(dayz, n));
    for (std::size_t n = 0; n <= players.size(); ++n) {
        const auto list = parse_a2s_players(prefix(players, n));
        if (list) {
            // The player header says 3 and three records are sent, so no prefix may yield more.
            EXPECT_LE(list->players.size(), 3u);
        }
    }
    for (std::size_t n = 0; n <= rules.size(); ++n) parse_a2s_rules(prefix(rules, n));
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace orven
