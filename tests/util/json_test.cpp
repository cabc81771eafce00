#include "util/json.hpp"

#include <gtest/gtest.h>

#include "util/command.hpp"

namespace orven {
namespace {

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
    const Json v = parse_strict(" \r\n\t{\"b\": 1, \"a\": [1, {\"b\": 2}]}\n ");
    EXPECT_EQ(dump_compact(v), R"({"b":1,"a":[1,{"b":2}]})");
    // The same key in sibling objects is not a repeat.
    EXPECT_NO_THROW(parse_strict(R"([{"k": 1}, {"k": 2}])"));
}

TEST(StrictParse, NestingStopsAtTheLimitWhateverTheContainers) {
    const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
        return text + "1" + std::string(depth, '}');
    };
    EXPECT_NO_THROW(parse_strict(arrays(kJsonMaxDepth)));
    EXPECT_NO_THROW(parse_strict(objects(kJsonMaxDepth)));
    // Never closed: refused at the limit, not at the end of a huge text.
    for (const std::string& text : {arrays(kJsonMaxDepth + 1), objects(kJsonMaxDepth + 1), std::string(4u << 20, '[')}) {
        try {
            parse_strict(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const JsonReadError& e) {
            EXPECT_EQ(std::string(e.what()), "nested deeper than 128 levels");
        }
    }
}

TEST(NumberReaders, RefuseEverythingButAnIntegerInRange) {
    const struct {
        const char* json;
        bool ok;
    } cases[] = {{"2302", true},  {"65535", true},   {"0", true},      {"65536", false}, {"-1", false},
                 {"2302.5", false}, {"1e3", false}, {"\"2302\"", false}, {"null", false}, {"true", false}};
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

TEST(DumpCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
    const Json v = std::string("a\xFF" "b");
    EXPECT_EQ(dump_compact(v), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace orven

namespace orven {
namespace {

TEST(NumberReaders, TakeNonNegativeValuesBuiltInCode) {
    EXPECT_EQ(read_u16(Json(std::int64_t{2302})), 2302);
    EXPECT_THROW(read_u16(Json(std::int64_t{-1})), JsonReadError);
}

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

TEST(RepeatedKeys, MakeTheArgumentThatHoldsThemFail) {
    const std::vector<RepeatedKey> repeats = {
        {{"args", "settings"}, "game_path"}, {{"args", "settings", "x"}, "z"},
        {{"args"}, "nickname"}, {{}, "cmd"}, {{"other"}, "q"}};
    using Faults = std::map<std::string, std::string, std::less<>>;
    // The first repeat inside an argument is its reason.
    EXPECT_EQ(argument_faults(repeats, {"args"}),
              (Faults{{"settings", "duplicate field `game_path`"}, {"nickname", "duplicate field `nickname`"}}));
    EXPECT_EQ(argument_faults(repeats),
              (Faults{{"args", "duplicate field `game_path`"}, {"cmd", "duplicate field `cmd`"},
                      {"other", "duplicate field `q`"}}));
}

}  // namespace
}  // namespace orven
