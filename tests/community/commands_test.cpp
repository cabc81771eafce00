#include "community/commands.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "test_support.hpp"
#endif

namespace orven {
namespace {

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
        CommandCall call;
        call.name = "ftp_add_purchase";
        call.body = Json::parse(c.body);
        ::testing::internal::CaptureStdout();
        try {
            row("ftp_add_purchase").body(Args(call));
            ADD_FAILURE() << "answered: " << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.body << " -> " << e.what();
        }
        (void)::testing::internal::GetCapturedStdout();
    }
}

#endif

}  // namespace
}  // namespace orven
