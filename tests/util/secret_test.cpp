#include "util/secret.hpp"

#include <gtest/gtest.h>

#include "support/secret_forms.hpp"
#include "util/json.hpp"
#include "util/quoted.hpp"

namespace orven {
namespace {

constexpr std::string_view kSecret = "Wr0ng pass/Пароль+%1\"";

// Beside the forms a server would write, those of our own JSON and quoted form.
std::vector<std::pair<std::string, std::string>> all_forms() {
    auto forms = test::secret_forms(kSecret);
    const std::string json = dump_compact(Json(std::string(kSecret)));
    const std::string in_quotes = quoted(kSecret);
    forms.emplace_back("JSON", json.substr(1, json.size() - 2));
    forms.emplace_back("quoted form", in_quotes.substr(1, in_quotes.size() - 2));
    return forms;
}

TEST(MaskSecret, NoFormOfTheSecretIsLeftAndTheTextAroundItStays) {
    for (const auto& [what, form] : all_forms()) {
        SCOPED_TRACE(what);
        const std::string masked = mask_secret("530 Login incorrect for " + form + ".", kSecret);
        EXPECT_EQ(masked, "530 Login incorrect for ***.");
    }
    // Split across two lines of a reply, each line with its half.
    const std::string s(kSecret);
    EXPECT_EQ(mask_secret("530-you sent " + s.substr(0, 14) + "\n530 " + s.substr(14), kSecret),
              "530-you sent ***\n530 ***");
    // Less than a third of it, or of a short secret anything short of the whole.
    EXPECT_EQ(mask_secret("P-0001 Wr0ng", kSecret), "P-0001 Wr0ng");
    EXPECT_EQ(mask_secret("a short one: ab1cd, ab1c", "ab1cd"), "a short one: ***, ab1c");
    EXPECT_EQ(mask_secret("PASS p, purchase P-1 (p)", "p"), "PASS ***, purchase P-1 (***)");
    EXPECT_EQ(mask_secret("nothing to hide", ""), "nothing to hide");
}

}  // namespace
}  // namespace orven
