// The shipped Steam library itself, with no Steam client on this machine (nor in the scratch
// home): start-up places it, the library refuses to initialise on its own terms, and every
// command takes its road without Steam. Nothing here may hang, crash or wait past the one pause.

#include <chrono>

#include "util/fs.hpp"
#include "workshop_fixture.hpp"

namespace orven::test {
namespace {

struct Started {
    std::vector<std::string> out, err;
    std::chrono::milliseconds took{};
};

class RealSteamLibrary : public WorkshopTest {
  protected:
    RealSteamLibrary() {
        fs::create_directories(program / "resources");
        fs::copy_file(STEAM_LIBRARY, program / "resources" / std::string(steam::kLibraryName));
        fs::copy_file(fs::path(ORVEN_SOURCE_DIR) / "resources" / "steam_appid.txt",
                      program / "resources" / "steam_appid.txt");
    }

    // Start-up's connection attempt, as the program makes it from its own folder. The library
    // writes lines of its own to standard error; only the program's are kept.
    Started start() {
        Started r;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto begin = std::chrono::steady_clock::now();
        slot.emplace(init_steam(program, steam::kLibraryName));
        r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
        r.out = lines_of(::testing::internal::GetCapturedStdout());
        for (const auto& line : lines_of(::testing::internal::GetCapturedStderr()))
            if (line.starts_with("[Steam]")) r.err.push_back(line);
        return r;
    }
};

TEST_F(RealSteamLibrary, WithoutTheSteamClientStartUpTakesTheFailureRoadAndCommandsTheirs) {
    const std::string name(steam::kLibraryName);
    const std::string dll = path_utf8(program / name);
    const Started r = start();
    EXPECT_EQ(r.out, (std::vector<std::string>{
                         "[Steam] Copied " + name + " from resources to " + dll,
                         "[Steam] Copied steam_appid.txt from resources",
                         "[Steam] Found " + name + " at " + dll,
                         "[Steam] Attempting to initialize Steam SDK...",
                     }));
    ASSERT_EQ(r.err.size(), 6u);
    // The library's own reason, as its release words it, in the quoted form.
#ifdef _WIN32
    EXPECT_EQ(r.err[0],
              "[Steam] Failed to initialize: FailedGeneric(\"Could not determine Steam client "
              "install directory.\")");
#else
    EXPECT_EQ(r.err[0], "[Steam] Failed to initialize: FailedGeneric(\"Failed to load module '" +
                            std::string(std::getenv("HOME")) + "/.steam/sdk64/steamclient.so'\")");
#endif
    EXPECT_EQ(r.err[1], "[Steam] This may be due to:");
    EXPECT_EQ(r.err[5], "[Steam] Falling back to steam:// protocols only");
    EXPECT_EQ(read_text(program / name), read_text(STEAM_LIBRARY));
    // The pause before the attempt, and the attempt itself quick: no client means no waiting
    // (a busy machine under wine needs about a second for it).
    EXPECT_GE(r.took.count(), 500);
    EXPECT_LT(r.took.count(), 500 + 3000);

    struct Case {
        const char* command;
        Json args;
        bool ok;
        Json answer;
    };
    const Case cases[] = {
        {"steam_available", Json::object(), true, false},
        {"steam_run_callbacks", Json::object(), true, nullptr},
        {"get_steam_id", Json::object(), false, "Steam not available"},
        {"steam_subscribe", {{"workshopId", "1111111111"}}, false, "Steam not initialized"},
        {"steam_download_mod",
         {{"workshopId", "1111111111"}, {"highPriority", true}},
         false,
         "Steam not initialized"},
        {"steam_mod_status", {{"workshopId", "1111111111"}}, false, "Steam not initialized"},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.command, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.command << ": " << a.value;
        EXPECT_EQ(a.value, c.answer) << c.command;
    }
}

// Loaded a second time in the same process (the game hold connects again after the game), the
// library still refuses cleanly.
TEST_F(RealSteamLibrary, ASecondAttemptInTheSameProcessFailsTheSameWay) {
    start();
    const Started again = start();
    ASSERT_EQ(again.err.size(), 6u);
    EXPECT_TRUE(again.err[0].starts_with("[Steam] Failed to initialize: ")) << again.err[0];
    EXPECT_FALSE(slot->connection.has_value());
}

}  // namespace
}  // namespace orven::test
