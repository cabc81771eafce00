#include "util/quoted.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

TEST(QuotedForm, EscapesBackslashesQuotesAndControls) {
    EXPECT_EQ(quoted("C:\\Games\\DayZ"), "\"C:\\\\Games\\\\DayZ\"");
    EXPECT_EQ(quoted("say \"hi\"\n\t"), "\"say \\\"hi\\\"\\n\\t\"");
    EXPECT_EQ(quoted("Ник"), "\"Ник\"");
    EXPECT_EQ(quoted_list({"-connect=1.2.3.4", "-port=2302"}), "[\"-connect=1.2.3.4\", \"-port=2302\"]");
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_map({{"a", "b"}, {"c", "d"}}), "{\"a\": \"b\", \"c\": \"d\"}");
}

}  // namespace
}  // namespace orven
