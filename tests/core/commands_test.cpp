// The core commands through the dispatcher, as the page calls them.

#include <gtest/gtest.h>

#include <future>

#include "core/launch.hpp"
#include "lib.hpp"
#include "support/dispatch.hpp"
#include "util/deploy.hpp"

#ifndef _WIN32
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#endif

namespace orven {
namespace {

// Records each request the window commands make, in order, so a test can compare the sequence;
// label always answers main.
class FakeWindow : public CallingWindow {
  public:
    std::vector<std::string> requests;
    std::string label() const override { return "main"; }
    void close() override { requests.push_back("close"); }
    void minimize() override { requests.push_back("minimize"); }
    void toggle_maximize() override { requests.push_back("toggle_maximize"); }
};

// As the page's bridge delivers it: parsed from text.
Json launch_body(const std::string& ip, const Json& port, const Json& mods) {
    return Json::parse(Json{{"serverIp", ip}, {"serverPort", port}, {"mods", mods}}.dump());
}

TEST(CoreCommands, ServerPortMustBeAnUnsigned16BitInteger) {
    AppState state(Settings{});
    // 70000 exceeds 65535, -1 is negative, 2302.5 has a fraction, and a string or null is the
    // wrong type. Each of these fails the serverPort check before the command body runs.
    for (const Json& port : {Json(70000), Json(-1), Json(2302.5), Json("2302"), Json(nullptr)}) {
        const auto a =
            test::dispatch("launch_game", launch_body("1.2.3.4", port, Json::array()), state);
        EXPECT_FALSE(a.ok);
        // rfind with position 0 is a starts-with test: it returns 0 only when the message begins
        // with the prefix.
        EXPECT_EQ(a.value.get<std::string>().rfind(
                      "invalid args `serverPort` for command `launch_game`: ", 0),
                  0u)
            << port.dump() << ": " << a.value;
    }
    // 2302 is read, so the body runs and finds no game folder.
    const auto a = test::dispatch(
        "launch_game", Json::parse(R"({"serverIp": "1.2.3.4", "serverPort": 2302, "mods": []})"),
        state);
    // Settings{} has an empty game path, so nothing follows the colon in this message.
    EXPECT_EQ(a.value, "Путь к игре не найден: ");
}

TEST(CoreCommands, LaunchArgumentsAreReadInOrderAndModsAsModInfo) {
    AppState state(Settings{});
    const struct {
        Json body;
        std::string error_start;
    } cases[] = {
        {Json::object(),
         "invalid args `serverIp` for command `launch_game`: command launch_game missing required "
         "key serverIp"},
        {Json::parse(R"({"serverPort": "x", "mods": 1})"), "invalid args `serverIp`"},
        {Json::parse(R"({"serverIp": "a", "serverPort": 1, "mods": [["111"]]})"),
         "invalid args `mods` for command `launch_game`: invalid length 1, expected struct ModInfo "
         "with 2 elements"},
        {Json::parse(R"({"serverIp": "a", "serverPort": 1, "mods": ["111"]})"),
         "invalid args `mods` for command `launch_game`: invalid type: string \"111\", expected "
         "struct ModInfo"},
    };
    // The second case has a bad serverPort and bad mods too, yet reports serverIp: keys are read
    // in order and the first failure is answered. A one-element array or a bare string is no
    // ModInfo.
    for (const auto& c : cases) {
        const auto a = test::dispatch("launch_game", c.body, state);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.get<std::string>().rfind(c.error_start, 0), 0u) << a.value;
    }
    const auto pair_form = test::dispatch(
        "launch_game",
        Json::parse(R"({"serverIp": "a", "serverPort": 1, "mods": [["111", "CF"]]})"), state);
    // A two-element array is accepted as ModInfo, and the command goes on to the game-path check.
    EXPECT_EQ(pair_form.value, "Путь к игре не найден: ");
}

TEST(CoreCommands, WindowCommandsActOnTheCallingWindowAndAnswerNull) {
    AppState state(Settings{});
    FakeWindow window;
    for (const char* name :
         {"window_minimize", "window_maximize", "window_maximize", "window_close"}) {
        // The unrelated argument shows that the window commands ignore their arguments.
        const auto a = test::dispatch(name, {{"unrelated", 1}}, state, &window);
        EXPECT_TRUE(a.ok);
        EXPECT_TRUE(a.value.is_null());
    }
    EXPECT_EQ(window.requests, (std::vector<std::string>{"minimize", "toggle_maximize",
                                                         "toggle_maximize", "close"}));
    EXPECT_TRUE(test::dispatch("window_close", Json::object(), state)
                    .value.is_null());  // no window: nothing to do
}

TEST(CoreCommands, IsGameRunningIgnoresExtraArguments) {
    AppState state(Settings{});
    // A numeric serverIp would fail launch_game, but this command reads no arguments.
    const auto a = test::dispatch("is_game_running", {{"serverIp", 5}, {"x", nullptr}}, state);
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_boolean());
}

#ifndef _WIN32

using test::TempDir;
using test::wait_for_file;

// xdg-open replaced by a script on PATH that appends its arguments to a file.
class LinkCommands : public ::testing::Test {
  protected:
    TempDir dir;
    // Read at construction, before SetUp changes PATH, and restored in TearDown. dir is declared
    // first because opened is built from its path.
    std::string old_path = std::getenv("PATH");
    std::filesystem::path opened = dir.path / "opened";

    void SetUp() override {
        // Each call appends a line with the argument count and the first argument, joined by |. A
        // single url containing spaces therefore shows as 1|url.
        test::write_script(
            dir.path / "bin" / "xdg-open",
            "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + opened.string() + "\"\n");
        orven::test::set_env("PATH", (dir.path / "bin").string() + ":" + old_path);
    }
    void TearDown() override { orven::test::set_env("PATH", old_path); }

    // Polls every 20 ms for up to 10 s until the file holds count lines, since the opener may
    // write after the command answers. After the deadline it returns what it read, so the caller's
    // count check reports the shortfall.
    std::string opened_lines(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text;
        while (std::chrono::steady_clock::now() < end) {
            text = read_file(opened).value_or("");
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return text;
    }
};

TEST_F(LinkCommands, OpenUrlHandsOnlyWebMailAndTelephoneLinksToTheSystemAndAlwaysAnswersTrue) {
    AppState state(Settings{});
    for (const char* url :
         {"file:///etc/passwd", "", "not a url", "/usr/bin/xterm", "steam://validate/221100",
          "https://example.test/a b?c=1&d", "tel:+70000000000"}) {
        // Only the https and tel links reach the opener; the file, empty, plain text, bare path
        // and steam links are dropped. Every call still answers true.
        const auto a = test::dispatch("open_url", {{"url", url}}, state);
        EXPECT_TRUE(a.ok && a.value == true) << url;
    }
    const std::string text = opened_lines(2);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // The link with a space and a query is passed whole as one argument.
    EXPECT_NE(text.find("1|https://example.test/a b?c=1&d\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1|tel:+70000000000\n"), std::string::npos) << text;

    // Only a missing url key is an error.
    const auto missing = test::dispatch("open_url", Json::object(), state);
    EXPECT_EQ(
        missing.value,
        "invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST_F(LinkCommands, OpenDiscordOpensTheInvitationOfTheDeployment) {
    AppState state(Settings{});
    const auto a = test::dispatch("open_discord", Json::object(), state);
    EXPECT_TRUE(a.ok && a.value == true);
    EXPECT_EQ(opened_lines(1), "1|" + deploy_string("DISCORD_INVITE_URL") + "\n");
    // Guards the comparison above against an empty invite value, which would still match a line
    // holding only 1|.
    EXPECT_FALSE(deploy_string("DISCORD_INVITE_URL").empty());
}

TEST_F(LinkCommands, FailingOpenerStillAnswersTrue) {
    // PATH names a folder that was never created, so no opener can be found; both commands still
    // answer true.
    orven::test::set_env("PATH", (dir.path / "nothing").string());
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("open_url", {{"url", "https://example.test/"}}, state).value, true);
    EXPECT_EQ(test::dispatch("open_discord", Json::object(), state).value, true);
}

TEST(AutoDetectCommand, SearchesTheHomeFolderAndStoresWhatItFinds) {
    TempDir dir;
    const auto home = dir.path / "home";
    const auto steam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    test::write_script(steam / "steam.sh", "");
    test::write_script(steam / "steamapps/common/DayZ/DayZ_BE.exe", "");
    // Redirects the roaming folder so the settings file lands in the temporary folder.
    const auto roaming = orven::test::use_roaming_dir(dir.path / "config");
    const std::string old_home = std::getenv("HOME");
    // HOME is changed only around the dispatch and is restored before any check runs.
    orven::test::set_env("HOME", home.string());
    AppState state(Settings{"", "", "", "N"});
    const auto a = test::dispatch("auto_detect_paths", Json::object(), state);
    orven::test::set_env("HOME", old_home);
    // The game is found under the Steam folder, so mods go to that folder's workshop path, and the
    // nickname N is kept.
    const Settings expected{(steam / "steamapps/common/DayZ").string(),
                            (steam / "steamapps/workshop/content/221100").string(), steam.string(),
                            "N"};
    EXPECT_EQ(a.value, (Json{{"steamPath", expected.steam_path},
                             {"gamePath", expected.game_path},
                             {"modsPath", expected.mods_path}}));
    EXPECT_EQ(state.settings, expected);
    // The settings file holds exactly the pretty form that settings_to_json_pretty gives.
    EXPECT_EQ(read_file(roaming / "OrvenLauncher" / "settings.json"),
              settings_to_json_pretty(expected));
}

// The whole program path: settings file, dispatcher, the Steam program's stand-in starting the
// game's, the runner's last line.
TEST(OrvenCli, LaunchesTheStandInFromTheStoredSettings) {
    TempDir dir;
    const auto game = dir.path / "Day Z";
    const auto mods = dir.path / "mods";
    const auto steam = dir.path / "Steam";
    std::filesystem::create_directories(game);
    std::filesystem::copy_file(ORVEN_SOURCE_DIR "/tests/peers/dayz/DayZ_BE.exe",
                               game / "DayZ_BE.exe");
    std::filesystem::create_directories(steam);
    std::filesystem::copy_file(ORVEN_SOURCE_DIR "/tests/peers/steam/steam.sh", steam / "steam.sh");
    std::filesystem::create_directories(mods / "111");
    std::filesystem::create_directories(mods / "333");
    const auto roaming = orven::test::use_roaming_dir(dir.path / "config");
    std::filesystem::create_directories(roaming / "OrvenLauncher");
    // The nickname carries quote characters; the record below shows them removed from -name.
    write_file(roaming / "OrvenLauncher" / "settings.json", Json{{"game_path", game.string()},
                                                                 {"mods_path", mods.string()},
                                                                 {"steam_path", steam.string()},
                                                                 {"nickname", "O'Neil\"Jr\""}}
                                                                .dump());
    const auto record = dir.path / "record";
    // Environment for the copied programs: where to record the game's arguments, and which game
    // folder to start.
    orven::test::set_env("DAYZ_STANDIN_RECORD", record.string());
    orven::test::set_env("STEAM_STANDIN_GAME_DIR", game.string());

    const std::string cli = ORVEN_BINARY_DIR "/tools/orven-cli";
    const auto out = platform::run_capture(
        {cli, "launch_game",
         R"({"serverIp":"1.2.3.4","serverPort":2302,"mods":[{"workshop_id":"111","name":"A"},["222","B"],{"workshop_id":"333","name":"C"}]})"});
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("[Launch] Mod not found: 222\n"), std::string::npos) << *out;
    // rfind from before the final newline finds the start of the last line, which must be exactly
    // OK true.
    EXPECT_EQ(out->substr(out->rfind("\n", out->size() - 2) + 1), "OK true\n") << *out;
    // The game is started by another process, so its record is awaited rather than read at once.
    ASSERT_TRUE(wait_for_file(record, std::chrono::seconds(60)));
    using namespace std::string_literals;
    // Arguments are recorded NUL-separated. The mods that exist are joined with ; as their
    // mod_link_name values, in request order.
    EXPECT_EQ(read_file(record),
              "-nolauncher\0-connect=1.2.3.4\0-port=2302\0-name=ONeilJr\0-mod="s +
                  *mod_link_name("111") + ";" + *mod_link_name("333") + "\0"s);

    // With the starter removed, the same command fails and names the game folder in quotes.
    std::filesystem::remove(game / "DayZ_BE.exe");
    const auto missing = platform::run_capture(
        {cli, "launch_game", R"({"serverIp":"1.2.3.4","serverPort":2302,"mods":[]})"});
    ASSERT_TRUE(missing.has_value());
    EXPECT_NE(missing->find("ERR DayZ_BE.exe не найден в: \"" + game.string() + "\"\n"),
              std::string::npos)
        << *missing;
    // Unset so that later tests in the process don't inherit them.
    orven::test::unset_env("DAYZ_STANDIN_RECORD");
    orven::test::unset_env("STEAM_STANDIN_GAME_DIR");
}

#endif  // POSIX programs stand in for the opener and the game

}  // namespace
}  // namespace orven
