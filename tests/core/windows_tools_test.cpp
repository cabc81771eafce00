// The query parsers against the output of the real Windows tools (wine's reg.exe and
// tasklist.exe), run through run_capture as the launcher runs them.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "core/detect.hpp"
#include "core/launch.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"

namespace orven {
namespace {

const std::string kSteamKey = "HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam";

class RealRegistry : public ::testing::Test {
protected:
    void TearDown() override { platform::run_capture({"reg", "delete", kSteamKey, "/f"}); }

    static void set_install_path(const std::string& data) {
        ASSERT_TRUE(platform::run_capture(
            {"reg", "add", kSteamKey, "/v", "InstallPath", "/t", "REG_SZ", "/d", data, "/f"}));
    }
};

TEST_F(RealRegistry, InstallPathWithSpacesIsTakenWhole) {
    set_install_path("C:\\Program Files (x86)\\Steam Games");
    const auto output = platform::steam_registry_output();
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(registry_install_paths(*output),
              std::vector<std::string>{"C:\\Program Files (x86)\\Steam Games"})
        << *output;
}

TEST_F(RealRegistry, MissingKeyGivesNoPath) {
    platform::run_capture({"reg", "delete", kSteamKey, "/f"});
    const auto output = platform::steam_registry_output();
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(registry_install_paths(*output).empty()) << *output;
}

TEST(RealTasklist, ListingWithoutTheGameIsNotARunningGame) {
    const auto listing = platform::process_listing("DayZ_x64.exe");
    ASSERT_TRUE(listing.has_value());
    EXPECT_FALSE(listing_shows_game(*listing)) << *listing;
    EXPECT_FALSE(is_game_running());
}

}  // namespace
}  // namespace orven

#endif
