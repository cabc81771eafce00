// The query parsers against the output of the real Windows tools (wine's reg.exe and
// tasklist.exe), run through run_capture as the launcher runs them.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/detect.hpp"
#include "core/launch.hpp"
#include "game_check.hpp"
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

// A program built as DayZ_x64.exe (beside this suite) is seen while it runs and not once it has
// ended: the image name the check asks tasklist for is the one the game runs under.
TEST(RealTasklist, AProgramRunningAsTheGamesImageIsSeenUntilItEnds) {
    const auto before = platform::process_listing("DayZ_x64.exe");
    ASSERT_TRUE(before.has_value());
    ASSERT_FALSE(listing_shows_game(*before)) << "a DayZ_x64.exe already runs here:\n" << *before;

    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::filesystem::path image = std::filesystem::path(self).parent_path() / "DayZ_x64.exe";
    ASSERT_TRUE(std::filesystem::exists(image)) << image;
    std::wstring command_line = L"\"" + image.wstring() + L"\" 60";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game{};
    ASSERT_TRUE(CreateProcessW(image.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &game));
    CloseHandle(game.hThread);
    EXPECT_TRUE(testing::game_check_becomes(true)) << "while it runs";
    const auto during = platform::process_listing("DayZ_x64.exe");
    ASSERT_TRUE(during.has_value());
    EXPECT_TRUE(listing_shows_game(*during)) << *during;

    TerminateProcess(game.hProcess, 0);
    EXPECT_EQ(WaitForSingleObject(game.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(game.hProcess);
    EXPECT_TRUE(testing::game_check_becomes(false)) << "once it has ended";
}

}  // namespace
}  // namespace orven

#endif
