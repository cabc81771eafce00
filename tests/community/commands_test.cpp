/*
 * Checks two things in the community command table: that the Discord presence commands run
 * synchronously, and that ftp_add_purchase reads its arguments in a fixed order and rejects the
 * first bad one. The checks dispatch through the shared test dispatcher into a fresh AppState and
 * compare only the start of the error text.
 */
#include "community/commands.hpp"

#include <gtest/gtest.h>

#include "support/dispatch.hpp"

#ifndef _WIN32
#include "test_support.hpp"
#endif

namespace orven {
namespace {

// The table is built once, on the first call, and searched by name. An unknown name throws, so a
// misspelt command fails the test instead of reading a missing row.
const Command& row(std::string_view name) {
    static const std::vector<Command> table = community_commands();
    for (const auto& c : table) {
        if (c.name == name) return c;
    }
    throw std::runtime_error("no command " + std::string(name));
}

// That the delivery runs on a worker is shown by a slow one (ShopDelivery tests).
TEST(CommunityCommands, PresenceIsSynchronous) {
    EXPECT_EQ(row("set_discord_presence").mode, Mode::Sync);
    EXPECT_EQ(row("clear_discord_presence").mode, Mode::Sync);
    EXPECT_EQ(row("discord_available").mode, Mode::Sync);
}

#ifndef _WIN32  // the settings folder is pointed at a temporary one through XDG_CONFIG_HOME
// Each case makes one more argument valid, so the reported error moves from steamId to purchaseId
// to productData. A numeric steamId is refused, so it must be a string. A productData of null is
// accepted, and that case only fails later, at the FTP connect.
TEST(CommunityCommands, PurchaseArgumentsAreReadInOrderAndProductDataMayBeNull) {
    testing::TempDir dir;
    testing::ScopedEnv config("XDG_CONFIG_HOME", dir.str().c_str());
    testing::ScopedEnv address("ORVEN_SHOP_FTP_ADDRESS", nullptr);
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({})", "invalid args `steamId` for command `ftp_add_purchase`"},
        {R"({"steamId": 1, "purchaseId": 2})", "invalid args `steamId`"},
        {R"({"steamId": "1", "productName": "n"})", "invalid args `purchaseId`"},
        {R"({"steamId": "1", "purchaseId": "p", "productName": "n", "productType": "item"})",
         "invalid args `productData`"},
        {R"({"steamId": "1", "purchaseId": "p", "productName": "n", "productType": "item", "productData": null})",
         "FTP connect error: FTP account not configured"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so that no case can leave settings behind for the next.
        AppState state(Settings{});
        ::testing::internal::CaptureStdout();
        const test::Answer a = test::dispatch("ftp_add_purchase", Json::parse(c.body), state);
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(a.ok) << c.body;
        // Only a prefix is compared, because the full message may carry more text after it; the
        // first case shows the command name being appended.
        EXPECT_TRUE(a.value.get<std::string>().starts_with(c.error)) << c.body << " -> " << a.value;
    }
}

#endif

}  // namespace
}  // namespace orven
