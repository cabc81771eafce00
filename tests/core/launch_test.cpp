#include "core/launch.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "util/command.hpp"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "support/test_env.hpp"
#include "temp_dir.hpp"
#include "util/fs.hpp"

extern char** environ;
#endif

namespace orven {
namespace {

TEST(GameNickname, DropsApostrophesAndDoubleQuotesOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O'Neil", "ONeil"},
        {"O'Neil \"X\" Jr", "ONeil X Jr"},
        {"'\"'", ""},
        {" Иван  Грозный ", " Иван  Грозный "},
        {"back\\slash;semi`tick", "back\\slash;semi`tick"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(game_nickname(in), out);
}

TEST(GameRunning, TheImageNameAnywhereInTheListingCounts) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\r\nDayZ_x64.exe                 4242 Console                    1  2 345 678 K\r\n",
         true},
        {"DayZ_x64.exe 4242\n", true},
        {"INFO: No tasks are running which match the specified criteria.\r\n", false},
        {"\xD0\x98\xD0\x9D\xD0\xA4\xD0\x9E\xD0\xA0\xD0\x9C\xD0\x90\xD0\xA6\xD0\x98\xD0\xAF: "
         "\xD0\x97\xD0\xB0\xD0\xB4\xD0\xB0\xD1\x87\xD0\xB8 "
         "\xD0\xBE\xD1\x82\xD1\x81\xD1\x83\xD1\x82\xD1\x81\xD1\x82\xD0\xB2"
         "\xD1\x83\xD1\x8E\xD1\x82.\r\n",
         false},
        {"dayz_x64.exe 4242\n", false},
        {"DayZ_BE.exe                  4241 Console                    1     10 000 K\r\n", false},
        {"", false},
    };
    for (const auto& [listing, shows] : cases)
        EXPECT_EQ(listing_shows_game(listing), shows) << listing;
}

TEST(OpenableLinks, WebMailAndTelephoneOnly) {
    for (const char* url :
         {"https://discord.gg/orven", "http://127.0.0.1:3001/x", "HTTPS://EXAMPLE.TEST",
          "mailto:admin@example.test", "tel:+70000000000", "https:"}) {
        EXPECT_TRUE(is_openable_link(url)) << url;
    }
    for (const char* url :
         {"", "not a link", "file:///etc/passwd", "steam://validate/221100", "javascript:alert(1)",
          "/usr/bin/xterm", "C:\\Windows\\System32\\calc.exe", "ms-settings:", " https://x",
          "--help", "smb://host/share"}) {
        EXPECT_FALSE(is_openable_link(url)) << url;
    }
}

#ifndef _WIN32

using testing::TempDir;
using testing::wait_for_file;

std::vector<std::string> read_record(const std::filesystem::path& file) {
    std::vector<std::string> args;
    const std::string text = read_file(file).value_or("");
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1) {
        args.push_back(text.substr(start, end - start));
    }
    return args;
}

// A game folder with a space in its name holding the stand-in, and a mods folder with 111 and 333.
class GameLaunch : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path game = dir.path / "Day Z";
    std::filesystem::path mods = dir.path / "workshop" / "content" / "221100";
    std::filesystem::path record = dir.path / "record";

    void SetUp() override {
        std::filesystem::create_directories(game);
        std::filesystem::copy_file(ORVEN_SOURCE_DIR "/tests/peers/dayz/DayZ_BE.exe",
                                   game / "DayZ_BE.exe");
        std::filesystem::create_directories(mods / "111");
        std::filesystem::create_directories(mods / "333");
        orven::test::set_env("DAYZ_STANDIN_RECORD", record.string());
        orven::test::set_env("DAYZ_STANDIN_SECONDS", "0");
    }
    void TearDown() override { orven::test::unset_env("DAYZ_STANDIN_RECORD"); }

    struct Outcome {
        bool ok = false;
        std::string error;
        std::string log;
    };

    Outcome launch(Settings settings, const std::vector<ModInfo>& list,
                   const std::string& ip = "1.2.3.4") {
        AppState state(std::move(settings));
        Outcome out;
        ::testing::internal::CaptureStdout();
        try {
            out.ok = launch_game(state, ip, 2302, list) == Json(true);
        } catch (const CommandError& e) {
            out.error = e.what();
        }
        out.log = ::testing::internal::GetCapturedStdout();
        return out;
    }

    std::vector<std::string> recorded() {
        EXPECT_TRUE(wait_for_file(record));
        return read_record(record);
    }
};

const std::vector<ModInfo> kThreeMods = {{"111", "A"}, {"222", "B"}, {"333", "C"}};

TEST_F(GameLaunch, StartsTheStarterWithServerNicknameAndTheModsThatExist) {
    const auto out = launch({game.string(), mods.string(), "", "O'Neil \"X\" Jr"}, kThreeMods);
    ASSERT_TRUE(out.ok) << out.error;
    const std::string mod_arg = "-mod=" + (mods / "111").string() + ";" + (mods / "333").string();
    EXPECT_EQ(recorded(), (std::vector<std::string>{"-connect=1.2.3.4", "-port=2302",
                                                    "-name=ONeil X Jr", mod_arg}));
    EXPECT_EQ(
        out.log,
        "[Launch] Game path: " + game.string() + "\n[Launch] Mods path: " + mods.string() +
            "\n[Launch] Mods count: 3\n[Launch] Nickname: ONeil X Jr\n[Launch] Mod not found: 222\n"
            "[Launch] Mod argument: " +
            mod_arg + "\n[Launch] Full command: \"" + (game / "DayZ_BE.exe").string() +
            "\" [\"-connect=1.2.3.4\", \"-port=2302\", "
            "\"-name=ONeil X Jr\", \"" +
            mod_arg + "\"]\n");
}

TEST_F(GameLaunch, OptionalArgumentsAreLeftOut) {
    const struct {
        const char* what;
        std::string nickname;
        std::string mods_path;
        std::vector<ModInfo> mods;
        std::vector<std::string> tail;  // after -connect and -port
    } cases[] = {
        {"no nickname, no mods", "", mods.string(), {}, {}},
        {"nickname of quotes only", "'\"", mods.string(), {}, {"-name="}},
        {"no mods folder set", "N", "", kThreeMods, {"-name=N"}},
        {"no mod folder found", "", mods.string(), {{"222", "B"}}, {}},
        // Ids from a remote service must not leave the mods folder or add "-mod=" entries.
        {"ids that are not one folder name",
         "",
         mods.string(),
         {{"../221100/111", "x"},
          {"111;/tmp", "y"},
          {"", "z"},
          {".", "w"},
          {mods.string() + "/111", "v"}},
         {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(record);
        const auto out = launch({game.string(), c.mods_path, "", c.nickname}, c.mods);
        ASSERT_TRUE(out.ok) << c.what << ": " << out.error;
        std::vector<std::string> expected{"-connect=1.2.3.4", "-port=2302"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recorded(), expected) << c.what;
        EXPECT_EQ(out.log.find("[Launch] Mod argument"), std::string::npos) << c.what;
        EXPECT_NE(out.log.find("[Launch] Mods count: " + std::to_string(c.mods.size()) + "\n"),
                  std::string::npos);
        EXPECT_EQ(out.log.find("[Launch] Nickname: ") != std::string::npos, !c.nickname.empty())
            << c.what;
    }
}

TEST_F(GameLaunch, ServerAddressIsPassedAsOneArgumentExactlyAsReceived) {
    const auto out = launch({game.string(), "", "", ""}, {}, " 1.2.3.4 -mod=evil; rm -rf ~ \"");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"-connect= 1.2.3.4 -mod=evil; rm -rf ~ \"", "-port=2302"}));
}

TEST_F(GameLaunch, FailuresNameTheFolderOrTheSystemError) {
    const auto empty = launch({"", mods.string(), "", "N"}, kThreeMods);
    EXPECT_EQ(empty.error, "Путь к игре не найден: ");
    EXPECT_EQ(empty.log, "[Launch] Game path: \n[Launch] Mods path: " + mods.string() +
                             "\n[Launch] Mods count: 3\n");

    EXPECT_EQ(launch({(dir.path / "gone").string(), "", "", ""}, {}).error,
              "Путь к игре не найден: " + (dir.path / "gone").string());

    const auto bare = dir.path / "Folder \"with\" quotes\\";
    std::filesystem::create_directories(bare);
    EXPECT_EQ(
        launch({bare.string(), "", "", ""}, {}).error,
        "DayZ_BE.exe не найден в: \"" + dir.path.string() + "/Folder \\\"with\\\" quotes\\\\\"");

    std::filesystem::permissions(game / "DayZ_BE.exe", std::filesystem::perms::owner_read);
    EXPECT_EQ(launch({game.string(), "", "", ""}, {}).error, "Ошибка запуска: Permission denied");
}

// Waits until the running check gives `expected`, for at most a few seconds.
bool becomes(bool expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (is_game_running() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return is_game_running() == expected;
}

// One test for every real process named like the game, so that no two overlap.
TEST_F(GameLaunch, RunningCheckSeesTheGameByCommandNameOrProgramNameAndNotItsZombie) {
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";

    orven::test::set_env("DAYZ_STANDIN_SECONDS", "1");
    ASSERT_TRUE(launch({game.string(), "", "", ""}, {}).ok);
    EXPECT_TRUE(becomes(true)) << "while the stand-in game runs";
    EXPECT_TRUE(becomes(false)) << "after it has ended";

    // Only the command name (as Wine sets it), then only argv[0] (a Windows path).
    const std::vector<std::vector<std::string>> programs = {
        {"/usr/bin/python3", "-c",
         "import ctypes,time; ctypes.CDLL(None).prctl(15, b'DayZ_x64.exe', 0, 0, 0); "
         "time.sleep(1)"},
        {"/bin/bash", "-c", "exec -a 'Z:\\games\\DayZ\\DayZ_x64.exe' sleep 1"},
    };
    for (const auto& argv : programs) {
        ASSERT_EQ(platform::spawn_detached(argv[0], {argv.begin() + 1, argv.end()}, {}),
                  std::nullopt);
        EXPECT_TRUE(becomes(true)) << argv.back();
        EXPECT_TRUE(becomes(false)) << argv.back();
    }

    // A game that has ended but whose parent has not collected it yet.
    const auto image = dir.path / "DayZ_x64.exe";
    std::filesystem::create_symlink("/bin/true", image);
    std::vector<char*> argv = {const_cast<char*>(image.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, image.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT),
              0);  // ended, not reaped
    EXPECT_FALSE(is_game_running());
    waitpid(pid, nullptr, 0);
}

#endif  // the stand-in game is a POSIX script

}  // namespace
}  // namespace orven
