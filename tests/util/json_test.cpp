/*
 * Tests the JSON helpers: a strict parser, a lax parser for peer replies and a parser that records
 * repeated keys, plus range-checked integer readers, a string-list filter, a compact writer and
 * log summaries. All three parsers share one nesting limit and report it with JsonTooDeep, while
 * every other refusal is a JsonReadError. Repeats recorded by parse_recording_repeats go to
 * argument_faults, which turns them into a reason for each argument.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "util/command.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

// An empty fragment is found in any message, so those rows only check that parsing throws; the
// byte-order mark row also checks that the error points at the very first position.
TEST(StrictParse, RefusesWhatALaxReaderWouldTake) {
    const struct {
        const char* text;
        const char* fragment;
    } cases[] = {
        {"\xEF\xBB\xBF{}", "line 1 column 1"},
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"({"o": {"k": 1, "k": 1}})", "duplicate field `k`"},
        {"{} x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        try {
            parse_strict(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST(StrictParse, KeepsOrderAndAllowsWhiteSpaceAround) {
    // Leading and trailing space, CR, LF and tab are all accepted, and the dump shows that keys
    // keep their text order ("b" before "a") instead of being sorted.
    const Json v = parse_strict(" \r\n\t{\"b\": 1, \"a\": [1, {\"b\": 2}]}\n ");
    EXPECT_EQ(dump_compact(v), R"({"b":1,"a":[1,{"b":2}]})");
    // The same key in sibling objects is not a repeat.
    EXPECT_NO_THROW(parse_strict(R"([{"k": 1}, {"k": 2}])"));
}

// read_u16 takes only whole non-negative JSON integers up to 65535. 65536, -1, a fraction, an
// exponent form, a quoted number, null and a boolean all throw. read_u32 has the same rule with
// 4294967295 as its top.
TEST(NumberReaders, RefuseEverythingButAnIntegerInRange) {
    const struct {
        const char* json;
        bool ok;
    } cases[] = {{"2302", true},  {"65535", true},   {"0", true},    {"65536", false},
                 {"-1", false},   {"2302.5", false}, {"1e3", false}, {"\"2302\"", false},
                 {"null", false}, {"true", false}};
    for (const auto& c : cases) {
        const Json v = Json::parse(c.json);
        if (c.ok) {
            EXPECT_NO_THROW(read_u16(v)) << c.json;
        } else {
            EXPECT_THROW(read_u16(v), JsonReadError) << c.json;
        }
    }
    EXPECT_EQ(read_u32(Json::parse("4294967295")), 4294967295u);
    EXPECT_THROW(read_u32(Json::parse("4294967296")), JsonReadError);
}

// Out-of-range integers give "invalid value" and a wrong JSON kind gives "invalid type", and each
// message names the offending value.
TEST(NumberReaders, MessagesNameTheValueAndTheKind) {
    auto message = [](const char* json) {
        try {
            read_u16(Json::parse(json));
        } catch (const JsonReadError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message("70000"), "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(message("-1"), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(message("\"2302\""), "invalid type: string \"2302\", expected u16");
}

TEST(JsonStringList, KeepsOnlyStringsInOrder) {
    EXPECT_EQ(json_string_list(Json::parse(R"(["a", 1, null, "b", ["c"], {"d": "e"}])")),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(json_string_list(Json::array()).empty());
}

// The 0xFF byte is not valid UTF-8. It is swapped for a three-byte sequence and the bytes around
// it stay in place.
TEST(DumpCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
    const Json v = std::string(
        "a\xFF"
        "b");
    EXPECT_EQ(dump_compact(v),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

// For example, nested(2, "7") gives "[[7]]".
std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every reader stops at one depth, well before the writers' recursion or a level's memory
// could matter; a text a million levels deep is refused in a moment, whatever the reader.
TEST(NestingLimit, HoldsForEveryReader) {
    std::vector<RepeatedKey> repeats;
    const std::function<Json(std::string_view)> readers[] = {
        [](std::string_view t) { return parse_strict(t); },
        [&](std::string_view t) { return parse_recording_repeats(t, repeats); },
        [](std::string_view t) { return parse_reply(t); },
    };
    // An object chain exactly kMaxJsonDepth deep, so the limit is checked for objects as well as
    // for arrays.
    const std::string deepest_object = [] {
        std::string s;
        for (std::size_t i = 0; i < kMaxJsonDepth; ++i) s += "{\"k\":";
        return s + "1" + std::string(kMaxJsonDepth, '}');
    }();
    for (const auto& read : readers) {
        EXPECT_NO_THROW(read(nested(kMaxJsonDepth)));
        EXPECT_NO_THROW(read(deepest_object));
        EXPECT_EQ(dump_compact(read(nested(kMaxJsonDepth, "7"))), nested(kMaxJsonDepth, "7"));
        // Each text goes one level past the limit, either directly or by wrapping a full-depth
        // array in an object. A million unclosed brackets must also fail with JsonTooDeep rather
        // than with an end-of-input error, so each reader stops on depth before it reaches the
        // end.
        for (const std::string& text :
             {nested(kMaxJsonDepth + 1), "{\"a\":" + nested(kMaxJsonDepth) + "}",
              std::string(1'000'000, '['), nested(1'000'000)}) {
            try {
                read(text);
                ADD_FAILURE() << "accepted " << text.size() << " bytes";
            } catch (const JsonTooDeep& e) {
                EXPECT_EQ(std::string(e.what()), "JSON nested deeper than 64 levels");
            }
        }
    }
}

TEST(ReplyParse, TakesWhatThePeersSendAsTheLibraryDid) {
    // A byte-order mark is passed over and a repeated key's later value stands.
    EXPECT_EQ(parse_reply("\xEF\xBB\xBF{\"a\": 1, \"a\": 2}"), Json({{"a", 2}}));
    // The reply parser is lax only about the byte-order mark and repeated keys. Truncated text,
    // trailing text, non-JSON, a trailing comma and invalid UTF-8 inside a string are still
    // refused.
    for (const char* text : {"", "{", "{} x", "<html>", "[1,]", "\"a\xFF\""}) {
        EXPECT_THROW(parse_reply(text), JsonReadError) << text;
    }
}

TEST(LogSummary, KeepsShortTextsAndCutsLongOnesAtACharacter) {
    EXPECT_EQ(log_summary("short"), "short");
    EXPECT_EQ(log_summary(std::string(kLogSummaryBytes, 'x')), std::string(kLogSummaryBytes, 'x'));
    // "Я" is two bytes: a cut through it keeps the whole character out.
    EXPECT_EQ(log_summary("abЯcd", 3), "ab… (6 bytes)");
    EXPECT_EQ(log_summary("abЯcd", 4), "abЯ… (6 bytes)");
    // The dumped string is 1,000,002 bytes: a million characters plus two quotes. The summary
    // keeps kLogSummaryBytes bytes, which are the opening quote and kLogSummaryBytes - 1
    // characters.
    const std::string summary = dump_summary(Json(std::string(1'000'000, 'z')));
    EXPECT_EQ(summary, "\"" + std::string(kLogSummaryBytes - 1, 'z') + "… (1000002 bytes)");
}

}  // namespace
}  // namespace orven

namespace orven {
namespace {

// Integers built in code pass through the same range check as parsed ones.
TEST(NumberReaders, TakeNonNegativeValuesBuiltInCode) {
    EXPECT_EQ(read_u16(Json(std::int64_t{2302})), 2302);
    EXPECT_THROW(read_u16(Json(std::int64_t{-1})), JsonReadError);
}

// Each repeat carries the path of keys and array indexes (as text, so "1") that leads to the
// object holding it. Repeats are listed in the order their second occurrences appear in the text.
TEST(RepeatedKeys, AreRecordedWithThePathToTheirObject) {
    std::vector<RepeatedKey> repeats;
    const Json value = parse_recording_repeats(
        R"({"a": 1, "s": {"x": [0, {"k": 1, "k": 2}], "y": 1, "y": 3}, "a": 5, "t": {"ok": 1}})",
        repeats);
    EXPECT_EQ(repeats, (std::vector<RepeatedKey>{{{"s", "x", "1"}, "k"}, {{"s"}, "y"}, {{}, "a"}}));
    // The later value stands; nothing else changes.
    EXPECT_EQ(value["a"], 5);
    EXPECT_EQ(value["s"]["y"], 3);
    EXPECT_EQ(value["t"], Json({{"ok", 1}}));
    // What is not JSON is still refused.
    for (const char* text : {"{", "\xEF\xBB\xBF{}", "{} x"}) {
        std::vector<RepeatedKey> none;
        EXPECT_THROW(parse_recording_repeats(text, none), JsonReadError) << text;
    }
}

// Given a prefix, a repeat is charged to the path element that follows the prefix, or to the key
// itself when the path equals the prefix; only the first repeat per argument counts. With
// {"args"}: "settings" gets game_path and ignores z, and "nickname" gets itself. With no prefix:
// args, cmd and other.
TEST(RepeatedKeys, MakeTheArgumentThatHoldsThemFail) {
    const std::vector<RepeatedKey> repeats = {{{"args", "settings"}, "game_path"},
                                              {{"args", "settings", "x"}, "z"},
                                              {{"args"}, "nickname"},
                                              {{}, "cmd"},
                                              {{"other"}, "q"}};
    using Faults = std::map<std::string, std::string, std::less<>>;
    // The first repeat inside an argument is its reason.
    EXPECT_EQ(argument_faults(repeats, {"args"}),
              (Faults{{"settings", "duplicate field `game_path`"},
                      {"nickname", "duplicate field `nickname`"}}));
    EXPECT_EQ(argument_faults(repeats), (Faults{{"args", "duplicate field `game_path`"},
                                                {"cmd", "duplicate field `cmd`"},
                                                {"other", "duplicate field `q`"}}));
}

}  // namespace
}  // namespace orven
