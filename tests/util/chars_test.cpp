#include "util/chars.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace orven {
namespace {

// Whatever a peer's text holds, a log line stays one line that says what the text held.
TEST(LogSafe, ControlsSeparatorsAndBrokenBytesAreWrittenAsEscapes) {
    const struct {
        std::string text, line;
    } cases[] = {
        {"[Launch] Mod not found: 1\n2026-12-17 20:00:00.000 +00:00 [Launch] Full command: x",
         "[Launch] Mod not found: 1\\n2026-12-17 20:00:00.000 +00:00 [Launch] Full command: x"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\b\t\r\f\x1B[31m\x7F", "\\b\\t\\r\\f\\u001B[31m\\u007F"},
        // C1 as characters (NEL, CSI) and the two Unicode line breaks.
        {"x\u0085y\u009B1m\u2028\u2029", "x\\u0085y\\u009B1m\\u2028\\u2029"},
        // Bytes that are no UTF-8: a lone C1 byte, a cut sequence, an overlong NUL.
        {"\x85 \xD0 \xC0\x80", "\\x85 \\xD0 \\xC0\\x80"},
        {"C:\\Games\\DayZ «Ник» \u200B\u00A0", "C:\\Games\\DayZ «Ник» \u200B\u00A0"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_safe(c.text), c.line) << c.line;
    // A JSON answer written as a line ("OK {...}") is still the same JSON.
    const Json value = {{"name", "a\u0085\u2028b\x7F"}, {"ids", {"1", "2"}}};
    EXPECT_EQ(Json::parse(log_safe(dump_compact(value))), value);
}

TEST(PlayerVisible, WhatShowsNothingOrSteersTheTextShowsAsAReplacementCharacter) {
    EXPECT_EQ(player_visible(std::string("Iv") + '\0' + "an\n\x1B\u0085\u202E\u3164x\xFF"),
              "Iv\uFFFDan\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDx\uFFFD");
    EXPECT_EQ(player_visible("Иван Петров\u00A0Jr"), "Иван Петров\u00A0Jr");
}

}  // namespace
}  // namespace orven
