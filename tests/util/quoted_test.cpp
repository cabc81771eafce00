/*
 * Checks the quoted text form used in logs (escaped backslashes, quotes and control characters,
 * with non-ASCII kept as is and lists and maps in brackets and braces), and that read_file gives
 * no value for a directory or a missing path.
 */
#include "util/quoted.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

TEST(QuotedForm, EscapesBackslashesQuotesAndControls) {
    EXPECT_EQ(quoted("C:\\Games\\DayZ"), "\"C:\\\\Games\\\\DayZ\"");
    EXPECT_EQ(quoted("say \"hi\"\n\t"), "\"say \\\"hi\\\"\\n\\t\"");
    EXPECT_EQ(quoted("Ник"), "\"Ник\"");
    EXPECT_EQ(quoted_list({"-connect=1.2.3.4", "-port=2302"}),
              "[\"-connect=1.2.3.4\", \"-port=2302\"]");
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_map({{"a", "b"}, {"c", "d"}}), "{\"a\": \"b\", \"c\": \"d\"}");
}

}  // namespace
}  // namespace orven

#include "util/fs.hpp"

namespace orven {
namespace {

TEST(ReadFile, AFolderInTheFilesPlaceReadsAsNothing) {
    EXPECT_FALSE(read_file(std::filesystem::temp_directory_path()).has_value());
    EXPECT_FALSE(
        read_file(std::filesystem::temp_directory_path() / "orven-no-such-file").has_value());
}

}  // namespace
}  // namespace orven
