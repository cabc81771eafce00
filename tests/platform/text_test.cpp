/*
 * Table-driven tests of two text helpers: windows_command_line, which joins arguments into one
 * Windows command line that CommandLineToArgvW splits back into the same arguments, and utf8_lossy
 * with is_utf8. Each table row pairs an input with its expected output.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.hpp"

namespace orven::platform {
namespace {

// An argument is quoted only if it is empty or holds a space, tab or quote; a run of n backslashes
// before a quote becomes 2n+1, so back\\"q gives five backslashes then the quote, and a quoted
// argument's trailing backslash doubles before the closing quote.
TEST(WindowsCommandLine, QuotesByTheCommandLineToArgvRules) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"C:\\Games\\DayZ\\DayZ_BE.exe", "-connect=1.2.3.4", "-port=2302"},
         "C:\\Games\\DayZ\\DayZ_BE.exe -connect=1.2.3.4 -port=2302"},
        {{"C:\\Program Files (x86)\\Steam\\x.exe", "-name=ONeil X Jr"},
         "\"C:\\Program Files (x86)\\Steam\\x.exe\" \"-name=ONeil X Jr\""},
        {{"tasklist", "/FI", "IMAGENAME eq DayZ_x64.exe", "/NH"},
         "tasklist /FI \"IMAGENAME eq DayZ_x64.exe\" /NH"},
        {{"a", ""}, "a \"\""},
        {{"a", "tab\there"}, "a \"tab\there\""},
        {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
        {{"a", "x\"y"}, "a x\\\"y"},
        {{"a", "back\\\\\"q"}, "a back\\\\\\\\\\\"q"},
        {{"a", "D:\\dir with space\\"}, "a \"D:\\dir with space\\\\\""},
        {{"a", "D:\\plain\\"}, "a D:\\plain\\"},
        {{"a", "-mod=D:\\m\\1;D:\\m\\3"}, "a -mod=D:\\m\\1;D:\\m\\3"},
    };
    for (const auto& [argv, line] : cases) EXPECT_EQ(windows_command_line(argv), line) << line;
}

TEST(Utf8Text, ChecksAndRepairs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C", "\xD0\x9F\xD1\x83\xD1\x82\xD1\x8C"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut short
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
        // is_utf8 holds exactly when repair changes nothing; each invalid byte of the overlong and
        // surrogate rows gets its own replacement.
        EXPECT_EQ(is_utf8(in), in == out);
    }
}

}  // namespace
}  // namespace orven::platform
