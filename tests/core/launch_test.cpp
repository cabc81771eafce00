/*
 * Tests for the launch module. The checks on nickname cleanup, process listings, openable links
 * and mod link names are pure and run on every system. On POSIX, the GameLaunch fixture builds a
 * player's machine inside a temporary directory and points HOME and PATH into it. launch_game then
 * runs against a copied steam.sh script and a game script. The steam.sh script journals each
 * request as one JSON line, and the game script records its arguments. steam_request, recorded and
 * journaled read those files back. forget_last_start must run between launches within one test,
 * and in TearDown, so a launch chain still under way cannot write into the next case's files.
 */
#include "core/launch.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "util/command.hpp"

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "game_check.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

// posix_spawn in the zombie test passes this environment on, so the child sees the same PATH and
// HOME as the test.
extern char** environ;
#endif

namespace orven {
namespace {

// Only ' and " are removed. Spaces, Cyrillic, backslash, semicolon and backtick pass through
// unchanged, and a name made only of quotes becomes empty.
TEST(GameNickname, DropsApostrophesAndDoubleQuotesOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O'Neil", "ONeil"},
        {"O'Neil \"X\" Jr", "ONeil X Jr"},
        {"'\"'", ""},
        {" Иван  Грозный ", " Иван  Грозный "},
        {"back\\slash;semi`tick", "back\\slash;semi`tick"},
    };
    // Each pair is input and expected output. A failure prints both strings through EXPECT_EQ.
    for (const auto& [in, out] : cases) EXPECT_EQ(game_nickname(in), out);
}

// A match is case-sensitive: the lowercase line gives false. A line naming only the other
// executable gives false, and so do the no-match message lines and the empty listing, because none
// of them holds the exact image name.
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
    // The listing is streamed into the failure message so the failing case can be told apart.
    for (const auto& [listing, shows] : cases)
        EXPECT_EQ(listing_shows_game(listing), shows) << listing;
}

// Accepted are http and https in any case, plus mailto and tel. Even a bare "https:" passes.
// Refused are file and custom schemes, plain paths, a leading space and option-like text.
TEST(OpenableLinks, WebMailAndTelephoneOnly) {
    for (const char* url :
         {"https://discord.gg/orven", "http://127.0.0.1:3001/x", "HTTPS://EXAMPLE.TEST",
          "mailto:admin@example.test", "tel:+70000000000", "https:"}) {
        // Each URL is printed on failure because one loop covers all of them.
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

using test::TempDir;
using test::wait_for_file;
using test::write_script;
using testing::game_check_becomes;

// The game script's record is split at NUL bytes into one string per argument. A missing file
// yields an empty vector. Text after the last NUL is dropped, so a record still being written
// gives only its complete arguments.
std::vector<std::string> read_record(const std::filesystem::path& file) {
    std::vector<std::string> args;
    // value_or("") turns a missing or unreadable file into no arguments rather than an error.
    const std::string text = read_file(file).value_or("");
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1) {
        args.push_back(text.substr(start, end - start));
    }
    return args;
}

// Every newline-terminated line of the journal is parsed as one JSON value. An unterminated last
// line is skipped, so a line the script is still writing is not parsed.
std::vector<Json> journal_lines(const std::filesystem::path& file) {
    std::vector<Json> out;
    const std::string text = read_file(file).value_or("");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        // The newline itself is left out of the parsed text.
        out.push_back(Json::parse(text.substr(start, end - start)));
    }
    return out;
}

// A player's machine: a home of its own, a Steam folder with the Steam program's stand-in, a
// game folder with a space in its name holding the game's stand-in, and a mods folder with 111
// and 333. PATH holds the system tools and a folder of the test's own, without Steam.
class GameLaunch : public ::testing::Test {
  protected:
    // Members initialise in declaration order, and every path below is built from dir, so dir must
    // stay first.
    TempDir dir;
    std::filesystem::path home = dir.path / "home";
    std::filesystem::path steam = home / ".local" / "share" / "Steam";
    // The space in the folder name makes any launch argument or log line that splits or quotes
    // paths wrongly show up.
    std::filesystem::path game = dir.path / "Day Z";
    // Only 111 and 333 are created here. 222 in kThreeMods has no folder, so it takes the "Mod not
    // found" path.
    std::filesystem::path mods = dir.path / "workshop" / "content" / "221100";
    std::filesystem::path bin = dir.path / "bin";
    // The game script writes its arguments here, as set through DAYZ_STANDIN_RECORD in SetUp.
    std::filesystem::path record = dir.path / "record";
    // steam.sh appends one JSON object per call here, as set through STEAM_STANDIN_JOURNAL.
    std::filesystem::path steam_journal = dir.path / "steam.jsonl";
    // Read at construction, before SetUp overwrites PATH, so that TearDown can put it back.
    std::string old_path = std::getenv("PATH");
    // An unset HOME is remembered as an empty string, and TearDown then sets it to empty rather
    // than unsetting it.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";

    // The game folder needs DayZ_BE.exe, because FailuresNameTheFolder shows that a launch refuses
    // a folder without it. steam.sh goes where the Steam folder lookup finds it first.
    void SetUp() override {
        std::filesystem::create_directories(game);
        std::filesystem::copy_file(ORVEN_SOURCE_DIR "/tests/peers/dayz/DayZ_BE.exe",
                                   game / "DayZ_BE.exe");
        place_steam(steam / "steam.sh");
        std::filesystem::create_directories(mods / "111");
        std::filesystem::create_directories(mods / "333");
        // bin starts empty. Placed first on PATH, it lets a test add a steam, flatpak or snap
        // program that the lookup then finds before the system folders.
        std::filesystem::create_directories(bin);
        orven::test::set_env("HOME", home.string());
        // Only the test's bin and the system folders are searched, so a Steam installed on the
        // host is never found.
        orven::test::set_env("PATH", bin.string() + ":/usr/bin:/bin");
        orven::test::set_env("DAYZ_STANDIN_RECORD", record.string());
        // The running-check test raises this to 1 so the game stays up long enough to be seen.
        orven::test::set_env("DAYZ_STANDIN_SECONDS", "0");
        orven::test::set_env("STEAM_STANDIN_JOURNAL", steam_journal.string());
        orven::test::set_env("STEAM_STANDIN_GAME_DIR", game.string());
        // Cleared so that nothing left from an earlier test or the host environment reaches
        // steam.sh.
        orven::test::unset_env("STEAM_STANDIN_APP_RUNNING");
    }
    // forget_last_start runs first, so any chain started by the test finishes and its files are
    // removed before the environment changes back.
    void TearDown() override {
        forget_last_start();
        orven::test::set_env("PATH", old_path);
        orven::test::set_env("HOME", old_home);
        // DAYZ_STANDIN_SECONDS is set again by every SetUp, so it is not in this list.
        for (const char* name : {"DAYZ_STANDIN_RECORD", "STEAM_STANDIN_JOURNAL",
                                 "STEAM_STANDIN_GAME_DIR", "STEAM_STANDIN_APP_RUNNING"})
            orven::test::unset_env(name);
    }

    // overwrite_existing lets a test place the script over one already there. Parent folders are
    // created so deep Flatpak and Snap paths work.
    void place_steam(const std::filesystem::path& where) {
        std::filesystem::create_directories(where.parent_path());
        std::filesystem::copy_file(ORVEN_SOURCE_DIR "/tests/peers/steam/steam.sh", where,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // ok is true only when launch_game answered exactly Json(true). error holds a CommandError's
    // text, and log holds everything printed to stdout during the call.
    struct Outcome {
        bool ok = false;
        std::string error;
        std::string log;
    };

    // A fresh AppState is built per call, so only files and environment carry over between
    // launches. The port is always 2302. Any exception other than CommandError escapes and fails
    // the test.
    Outcome launch(Settings settings, const std::vector<ModInfo>& list,
                   const std::string& ip = "1.2.3.4", const SteamHooks& hooks = {}) {
        AppState state(std::move(settings));
        Outcome out;
        ::testing::internal::CaptureStdout();
        try {
            // Comparing with Json(true) means any other successful return value still counts as a
            // failure.
            out.ok = launch_game(state, ip, 2302, list, hooks) == Json(true);
        } catch (const CommandError& e) {
            out.error = e.what();
        }
        out.log = ::testing::internal::GetCapturedStdout();
        return out;
    }
    // The order is game folder, mods folder, Steam folder, nickname. An empty mods_path falls back
    // to the fixture's folder, so a test that wants no mods folder clears s.mods_path after the
    // call.
    Settings settings(const std::string& nickname = "", const std::string& mods_path = "") {
        return {game.string(), mods_path.empty() ? mods.string() : mods_path, steam.string(),
                nickname};
    }

    // What the game was started with, once it has written it. The Steam stand-in starts it
    // through its launch chain, which takes a while on a busy machine.
    std::vector<std::string> recorded() {
        // Waits up to kChainLimit, because steam.sh starts the game through its chain in the
        // background. A timeout is reported, and the empty or partial record is still compared.
        EXPECT_TRUE(wait_for_file(record, kChainLimit));
        return read_record(record);
    }
    // The Steam program's last request, once it has journaled it.
    Json steam_request() {
        // The journal also holds other calls, such as "reaper". Only the last "steam" line is
        // returned, and a journal without one gives a null Json.
        EXPECT_TRUE(wait_for_file(steam_journal, kChainLimit));
        Json last;
        for (const Json& line : journal_lines(steam_journal)) {
            // value with a default means a line without "call" does not throw.
            if (line.value("call", "") == "steam") last = line;
        }
        return last;
    }
    // Polls the whole journal every 50 ms until a line matches both call and result, or gives up
    // after kChainLimit and returns false.
    bool journaled(const std::string& call, const std::string& result) {
        const auto end = std::chrono::steady_clock::now() + kChainLimit;
        while (std::chrono::steady_clock::now() < end) {
            for (const Json& line : journal_lines(steam_journal)) {
                if (line.value("call", "") == call && line.value("result", "") == result)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A launch chain still under way would record its game into the next case.
    void forget_last_start() {
        // steam_request is called only when the journal exists, because its wait would otherwise
        // report a failure after a minute in a test that never asked Steam.
        const Json request = std::filesystem::exists(steam_journal) ? steam_request() : Json();
        // A null or non-object request, or one without "result", leaves nothing to wait for.
        const std::string result = request.is_object() ? request.value("result", "") : "";
        // For a started game, the wait is for the reaper line "ended", which the journal writes
        // once the chain is done.
        if (result == "started") {
            EXPECT_TRUE(journaled("reaper", "ended"));
        } else if (result == "official launcher") {
            // When the official launcher was brought up instead, its reaper line is the last thing
            // to wait for.
            EXPECT_TRUE(journaled("reaper", "official launcher"));
        }
        // Removing both files makes the next case's wait_for_file see only what that case
        // produced.
        std::filesystem::remove(record);
        std::filesystem::remove(steam_journal);
    }
    // Matches the one-minute limit of game_check_becomes for the same slow chain.
    static constexpr std::chrono::seconds kChainLimit{60};
};

// Mods 111 and 333 exist in the fixture and 222 does not, so each launch with this list links two
// mods and logs one as not found.
const std::vector<ModInfo> kThreeMods = {{"111", "A"}, {"222", "B"}, {"333", "C"}};

// The cases fit "@" followed by the id's numeric value in base 36. "+0035" is 35, written z, and
// the largest 64-bit value still converts. Non-numeric or empty ids give nullopt.
TEST(ModLinkName, ShortStableAndOnlyForWorkshopNumbers) {
    EXPECT_EQ(mod_link_name("1559212036"), "@psbbpg");
    EXPECT_EQ(mod_link_name("+0035"), "@z");
    EXPECT_EQ(mod_link_name("0"), "@0");
    EXPECT_EQ(mod_link_name("18446744073709551615"), "@3w5e11264sgsf");
    EXPECT_EQ(mod_link_name("abc"), std::nullopt);
    EXPECT_EQ(mod_link_name(""), std::nullopt);
}

TEST_F(GameLaunch, AsksSteamToRunTheGameClientWithServerNicknameAndModsLinkedIntoTheGameFolder) {
    // Link names come from mod_link_name itself rather than being written out, so the test follows
    // that function.
    const std::string link1 = *mod_link_name("111"), link3 = *mod_link_name("333");
    // The nickname O'Neil"Jr" loses its quotes and reaches the game as ONeilJr.
    const auto out = launch(settings("O'Neil\"Jr\""), kThreeMods);
    ASSERT_TRUE(out.ok) << out.error;
    // -nolauncher first: otherwise Steam runs the official launcher instead of the game.
    const std::vector<std::string> game_args = {"-nolauncher", "-connect=1.2.3.4", "-port=2302",
                                                "-name=ONeilJr", "-mod=" + link1 + ";" + link3};
    // steam.sh is asked to run app 221100 with the game arguments appended unchanged.
    std::vector<std::string> steam_args = {"-applaunch", "221100"};
    steam_args.insert(steam_args.end(), game_args.begin(), game_args.end());
    const Json request = steam_request();
    EXPECT_EQ(request["argv"], Json(steam_args));
    EXPECT_EQ(request["result"], "started");
    // The game, started in its own folder, finds each mod through its link.
    EXPECT_EQ(request["mods"],
              (Json{{link1, (mods / "111").string()}, {link3, (mods / "333").string()}}));
    // The game script received exactly the arguments after -applaunch 221100, so steam.sh passed
    // them through in order.
    EXPECT_EQ(recorded(), game_args);
    EXPECT_EQ(std::filesystem::read_symlink(game / link1), mods / "111");
    EXPECT_EQ(std::filesystem::read_symlink(game / link3), mods / "333");
    const auto link_line = [&](const std::string& name, const char* id) {
        return "[Launch] Mod link: \"" + (game / name).string() + "\" -> \"" +
               (mods / id).string() + "\"\n";
    };
    // The log is compared whole: header lines, then one line per mod in list order (a link or "not
    // found"), then the -mod argument, then the program path in quotes with its arguments as a
    // quoted list.
    EXPECT_EQ(out.log, "[Launch] Game path: " + game.string() +
                           "\n[Launch] Mods path: " + mods.string() +
                           "\n[Launch] Mods count: 3\n[Launch] Nickname: ONeilJr\n" +
                           link_line(link1, "111") + "[Launch] Mod not found: 222\n" +
                           link_line(link3, "333") + "[Launch] Mod argument: " + game_args[4] +
                           "\n[Launch] Full command: \"" + (steam / "steam.sh").string() +
                           "\" [\"-applaunch\", \"221100\", \"-nolauncher\", "
                           "\"-connect=1.2.3.4\", \"-port=2302\", \"-name=ONeilJr\", \"" +
                           game_args[4] + "\"]\n");

    // A second launch finds its links in place and makes none.
    forget_last_start();
    // The links from the first launch are still in place, so a correct second launch logs no "Mod
    // link:" lines.
    const auto again = launch(settings("O'Neil\"Jr\""), kThreeMods);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(steam_request()["argv"], Json(steam_args));
    EXPECT_EQ(again.log.find("[Launch] Mod link: "), std::string::npos) << again.log;
}

// -nolauncher is left out on purpose, to show what steam.sh does for a plain request.
TEST_F(GameLaunch, AskedWithoutNoLauncherTheSteamStandInBringsUpTheOfficialLauncherAndNoGame) {
    // The client asked the plain way, as the launcher once did.
    ASSERT_TRUE(
        platform::spawn_detached(steam / "steam.sh", {"-applaunch", "221100", "-port=2302"}, {})
            .ok());
    // The journal shows the official launcher branch rather than "started".
    EXPECT_EQ(steam_request()["result"], "official launcher");
    // Waiting for the reaper line means the chain has finished, so the absence of a record below
    // is final.
    ASSERT_TRUE(journaled("reaper", "official launcher"));
    EXPECT_FALSE(std::filesystem::exists(record)) << "no game was started";
}

// Each case must be refused before Steam is released or asked, and before any link is made. The
// shown nickname has quotes dropped and tab, NEL, line separator and control characters each
// replaced by U+FFFD. The suggestion joins each run of blanks with one underscore and trims the
// ends. For example, " O'Neil\t \"Jr\" " becomes " ONeil\t Jr ", and the tab-plus-space run gives
// "ONeil_Jr".
TEST_F(GameLaunch, SteamGetsNoArgumentWithWhitespaceAndThePlayerIsToldHowToMendTheNickname) {
    const struct {
        const char* what;
        std::string nickname;
        std::string ip;
        std::string error;
    } cases[] = {
        {"a space in the nickname", "Иван Петров", "1.2.3.4",
         "[refused:nickname] Ник «Иван Петров» содержит пробел, а Steam на Linux разбивает "
         "параметры запуска по пробелам: игра получила бы другое имя. Измените ник в настройках, "
         "например на «Иван_Петров»."},
        {"tabs and spaces around and inside, quotes dropped first", " O'Neil\t \"Jr\" ", "1.2.3.4",
         "[refused:nickname] Ник « ONeil\uFFFD Jr » содержит пробел, а Steam на Linux разбивает "
         "параметры запуска по пробелам: игра получила бы другое имя. Измените ник в настройках, "
         "например на «ONeil_Jr»."},
        // Unicode blanks split as spaces do: NEL (U+0085), no-break space, line separator.
        {"NEL, a no-break space and a line separator", "Иван\u0085Петров\u00a0Jr\u2028X", "1.2.3.4",
         "[refused:nickname] Ник «Иван\uFFFDПетров\u00a0Jr\uFFFDX» содержит пробел, а Steam на "
         "Linux разбивает параметры запуска по пробелам: игра получила бы другое имя. Измените "
         "ник в настройках, например на «Иван_Петров_Jr_X»."},
        {"control characters: C0, DEL, C1",
         "\x1FIv\x7F"
         "an\u0090",
         "1.2.3.4",
         "[refused:nickname] Ник «\uFFFDIv\uFFFDan\uFFFD» содержит невидимый управляющий символ, "
         "который Steam на Linux передал бы игре: игра получила бы другое имя. Измените ник в "
         "настройках, например на «Ivan»."},
        {"a server address with a space", "N", "1.2.3.4 -mod=evil",
         "Ошибка запуска: параметр \"-connect=1.2.3.4 -mod=evil\" содержит пробел, а Steam "
         "разбил бы его на части"},
    };
    // SCOPED_TRACE names the case in every failure message inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears files from the previous case, though none should have been written.
        forget_last_start();
        bool released = false;
        const auto out =
            launch(settings(c.nickname), kThreeMods, c.ip, {[&] { released = true; }, {}, {}});
        EXPECT_EQ(out.error, c.error);
        EXPECT_NE(out.log.find("[Launch] Not handed to Steam, which would split it at "
                               "whitespace: \""),
                  std::string::npos)
            << out.log;
        // A refused launch must not give the connection up, since nothing will run.
        EXPECT_FALSE(released) << "the Steam connection stays";
        // Linking comes after the argument checks: no link for mod 111 exists.
        EXPECT_FALSE(std::filesystem::exists(game / *mod_link_name("111")));
    }
    // The sleep gives a wrongly started steam.sh time to write its journal before the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(steam_journal)) << "Steam was never asked";
}

// A name that looks empty, reads backwards or hides a character is refused as a control
// character is, and the refusal shows the player where it stands (never the character itself:
// a NUL would cut the text short).
TEST_F(GameLaunch, InvisibleCharactersInTheNicknameAreRefusedWithTheSameNote) {
    // Each character is put between "Iv" and "an". It must appear as one U+FFFD in the refusal and
    // be dropped from the suggestion, which gives "Ivan".
    const struct {
        const char* what;
        std::string character;
    } cases[] = {
        {"NUL", std::string(1, '\0')},
        {"zero-width space", "\u200B"},
        {"zero-width joiner", "\u200D"},
        {"byte-order mark", "\uFEFF"},
        {"right-to-left override", "\u202E"},
        {"left-to-right isolate", "\u2066"},
        {"word joiner", "\u2060"},
        {"soft hyphen", "\u00AD"},
        {"Mongolian vowel separator", "\u180E"},
        {"variation selector 16", "\uFE0F"},
        {"Hangul choseong filler", "\u115F"},
        {"Hangul jungseong filler", "\u1160"},
        {"Hangul filler", "\u3164"},
        {"halfwidth Hangul filler", "\uFFA0"},
        {"braille blank", "\u2800"},
        {"tag letter", "\U000E0041"},
        {"musical format control", "\U0001D173"},
    };
    // Shared middle of the refusal text. The shown nickname is joined before it, and the
    // suggestion, if any, after it.
    const std::string note =
        "» содержит невидимый управляющий символ, который Steam на Linux передал бы игре: игра "
        "получила бы другое имя. Измените ник в настройках";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = launch(settings("Iv" + c.character + "an"), kThreeMods);
        // The suggestion "Ivan" is the name with the invisible character removed.
        EXPECT_EQ(out.error, "[refused:nickname] Ник «Iv\uFFFDan" + note + ", например на «Ivan».");
    }
    // Nothing but a filler: there is nothing to suggest.
    EXPECT_EQ(launch(settings("\u3164\u3164"), kThreeMods).error,
              "[refused:nickname] Ник «\uFFFD\uFFFD" + note + ".");
    // With an empty mod list, this checks only that Cyrillic, underscore, hyphen and digits are
    // accepted.
    EXPECT_TRUE(launch(settings("Иван_Петров-2"), {}).ok) << "letters of any script pass";
}

// Both variables are set in this process before the launch.
TEST_F(GameLaunch, SteamStartsWithoutTheLaunchersSteamVariablesAndWithoutItsStandardStreams) {
    // As the Steam connection sets them for the library at start-up.
    platform::set_environment("SteamAppId", "221100");
    platform::set_environment("SteamGameId", "221100");
    const auto out = launch(settings(), {});
    ASSERT_TRUE(out.ok) << out.error;
    const Json request = steam_request();
    // steam.sh journals each variable it was started with. Null for both shows they were removed
    // from the environment it received.
    EXPECT_EQ(request["env"], (Json{{"SteamAppId", nullptr}, {"SteamGameId", nullptr}}));
    // The client chatters and may outlive the launcher: none of it reaches our output.
    EXPECT_EQ(request["streams"], (Json{"/dev/null", "/dev/null", "/dev/null"}));
}

// Duplicates are decided by link name, not by id text. 0111 and +111 have the value of 111, and
// the second 333 repeats the first. The first entry of each name is kept, and its position decides
// the order in -mod.
TEST_F(GameLaunch, TwoModsOfOneLinkNameGoOutOnceAndTheFirstKeepsTheLink) {
    // These folders exist so that the duplicates are left out for their name, not for being
    // missing.
    for (const char* id : {"0111", "+111"}) std::filesystem::create_directories(mods / id);
    const std::string link1 = *mod_link_name("111"), link3 = *mod_link_name("333");
    const auto out = launch(
        settings(), {{"111", "A"}, {"0111", "B"}, {"333", "C"}, {"+111", "D"}, {"333", "C"}});
    ASSERT_TRUE(out.ok) << out.error;
    // Only one link per name reaches -mod, in first-seen order: 111, then 333.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"-nolauncher", "-connect=1.2.3.4", "-port=2302",
                                                    "-mod=" + link1 + ";" + link3}));
    // The link still points at 111's folder, not at 0111 or +111.
    EXPECT_EQ(std::filesystem::read_symlink(game / link1), mods / "111");
    for (const char* line : {"[Launch] Duplicate mod left out: 0111 (the same as 111)\n",
                             "[Launch] Duplicate mod left out: +111 (the same as 111)\n",
                             "[Launch] Duplicate mod left out: 333 (the same as 333)\n"}) {
        EXPECT_NE(out.log.find(line), std::string::npos) << line << out.log;
    }
}

TEST_F(GameLaunch, OurLinksToModFoldersThatAreGoneAreRemovedAndNothingElse) {
    // @rr is the link name of 999 (27·36 + 27, and 27 is r), and it points into the mods folder at
    // a missing mod, so it is removed. @other points outside the mods folder, @kept at a mod that
    // exists, and not-ours has no link name.
    std::filesystem::create_directory_symlink(mods / "999", game / "@rr");
    std::filesystem::create_directory_symlink(dir.path / "elsewhere" / "999", game / "@other");
    std::filesystem::create_directory_symlink(mods / "333", game / "@kept");
    std::filesystem::create_directory_symlink(mods / "998", game / "not-ours");
    const auto out = launch(settings(), {{"111", "A"}});
    ASSERT_TRUE(out.ok) << out.error;
    // is_symlink is used rather than exists, because exists would follow a dangling link and be
    // false either way.
    EXPECT_FALSE(std::filesystem::is_symlink(game / "@rr"));
    for (const char* kept : {"@other", "@kept", "not-ours"})
        EXPECT_TRUE(std::filesystem::is_symlink(game / kept)) << kept;
    EXPECT_NE(out.log.find("[Launch] Removed a link to a mod folder that is gone: \"" +
                           (game / "@rr").string() + "\"\n"),
              std::string::npos)
        << out.log;
}

// The cases run in order against one folder, so "new" is made and then reused. "@33" is 111's link
// name (3·36 + 3) and points at a folder named 111, so it is replaced. "@33 own" points elsewhere
// and is refused. A real folder is refused. A missing parent gives the system's error text.
TEST(PlaceModLink, MakesReusesOrReplacesALinkAndOtherwiseSaysWhy) {
    TempDir dir;
    const auto target = dir.path / "mods" / "111";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(dir.path / "a real folder");
    // "@33" is the link name of 111: ours when it points at a folder 111, the player's else.
    std::filesystem::create_directory_symlink(dir.path / "old" / "111", dir.path / "@33");
    std::filesystem::create_directory_symlink(dir.path / "old" / "@CF", dir.path / "@33 own");
    const struct {
        const char* link;
        ModLink result;
        std::string reason;
    } cases[] = {
        {"new", ModLink::Made, ""},
        {"new", ModLink::Reused, ""},
        {"@33", ModLink::Made, ""},
        {"@33 own", ModLink::Refused, "a link that the launcher did not make has that name"},
        {"a real folder", ModLink::Refused, "something that is not a link has that name"},
        {"no such folder/@x", ModLink::Refused, "No such file or directory"},
    };
    for (const auto& c : cases) {
        // place_mod_link reports Made, Reused or Refused, with a reason only when refused.
        const PlacedLink placed = place_mod_link(dir.path / c.link, target);
        EXPECT_EQ(placed.result, c.result) << c.link;
        EXPECT_EQ(placed.reason, c.reason) << c.link;
    }
    // The replaced link now points at the current target.
    EXPECT_EQ(std::filesystem::read_symlink(dir.path / "@33"), target);
    // The player's link was refused and keeps its old target.
    EXPECT_EQ(std::filesystem::read_symlink(dir.path / "@33 own"), dir.path / "old" / "@CF");
}

// Our link is known by its name, the link name of the folder it points at: one to the mod in a
// former mods folder is pointed at this one; a player's own link of that name (to a copy of the
// mod kept elsewhere) is left as it is, and the launch refused as for a folder of that name.
TEST_F(GameLaunch, OurLinkToAFormerModsFolderIsReplacedAndAPlayersOwnLinkIsLeftAlone) {
    // link1 points at 111 in a former library and is taken as the launcher's own. link3 points at
    // a folder named @CF, which does not match its link name, so it belongs to the player.
    const std::string link1 = *mod_link_name("111"), link3 = *mod_link_name("333");
    std::filesystem::create_directories(dir.path / "old library" / "111");
    std::filesystem::create_directories(dir.path / "my mods" / "@CF");
    std::filesystem::create_directory_symlink(dir.path / "old library" / "111", game / link1);
    std::filesystem::create_directory_symlink(dir.path / "my mods" / "@CF", game / link3);
    bool released = false;
    // Settings point at the fixture mods folder, so the expected target of link1 becomes mods/111.
    const auto out = launch(settings(), {{"111", "A"}, {"333", "CF"}}, "1.2.3.4",
                            {[&] { released = true; }, {}, {}});
    // The refusal lists each failed mod with its name and id, then the names to move away.
    EXPECT_EQ(out.error,
              "[refused:mods] Игра не запущена: моды сервера не удалось подключить, а без них "
              "сервер не пустит.\nПапка игры: " +
                  game.string() + "\n• «CF» (333): имя «" + link3 +
                  "» в папке игры уже занято файлом или папкой, которые создал не лаунчер"
                  "\nЧто сделать: переименуйте или уберите из папки игры «" +
                  link3 +
                  "» (лаунчер поставит на их место ссылки на моды), затем нажмите «ИГРАТЬ» снова.");
    // The launch was refused before the connection was released.
    EXPECT_FALSE(released) << "Steam was asked";
    // Even on a refused launch, link1 was re-pointed before the refusal.
    EXPECT_EQ(std::filesystem::read_symlink(game / link1), mods / "111");
    EXPECT_EQ(std::filesystem::read_symlink(game / link3), dir.path / "my mods" / "@CF");
    // The player's own folder behind the link is untouched.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "my mods" / "@CF"));
    EXPECT_NE(out.log.find("[Launch] Mod link not made: \"" + (game / link3).string() + "\" -> \"" +
                           (mods / "333").string() +
                           "\": a link that the launcher did not make has that name\n"),
              std::string::npos)
        << out.log;

    // Once the player moves their link away, the launch goes on with both mods.
    std::filesystem::rename(game / link3, dir.path / "my mods" / "link");
    const auto again = launch(settings(), {{"111", "A"}, {"333", "CF"}});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(recorded(), (std::vector<std::string>{"-nolauncher", "-connect=1.2.3.4", "-port=2302",
                                                    "-mod=" + link1 + ";" + link3}));
}

// However the mods folder is written, the links name it one way: a link dangles only when its
// mod folder goes, and is then removed at the next launch.
TEST_F(GameLaunch, AModsFolderWrittenAnyWayGivesLinksThatAreRemovedOnceTheirFolderGoes) {
    // Each form of the mods path must give links whose target is written exactly as mods/111. The
    // launch resolves the path, so "." and "..", trailing separators and the "content" link all
    // lead to one spelling.
    const std::string link1 = *mod_link_name("111");
    // "content" is a link to the workshop folder, used by the "through a link" case.
    std::filesystem::create_directory_symlink(mods.parent_path(), dir.path / "content");
    const struct {
        const char* what;
        std::string mods_path;
    } cases[] = {
        {"a separator at the end", mods.string() + "/"},
        {"two at the end", mods.string() + "//"},
        {"a dot and a dot-dot",
         (mods.parent_path() / "." / ".." / "content" / "221100" / "").string()},
        {"through a link", (dir.path / "content" / "221100/").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget_last_start();
        // Recreated each case because the previous case removed it.
        std::filesystem::create_directories(mods / "111");
        auto out = launch(settings("", c.mods_path), {{"111", "A"}});
        ASSERT_TRUE(out.ok) << out.error;
        // The link target is compared as text, so it must match the resolved form, not the form
        // given in settings.
        EXPECT_EQ(std::filesystem::read_symlink(game / link1), mods / "111");
        EXPECT_TRUE(std::filesystem::is_directory(game / link1));

        // The mod is removed from the mods folder: its link goes at the next launch.
        std::filesystem::remove_all(mods / "111");
        forget_last_start();
        // The next launch lists only 333, yet it still finds and removes the dangling link for
        // 111.
        out = launch(settings("", c.mods_path), {{"333", "C"}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_FALSE(std::filesystem::is_symlink(game / link1)) << "a dangling link is left";
        EXPECT_NE(out.log.find("[Launch] Removed a link to a mod folder that is gone: \"" +
                               (game / link1).string() + "\"\n"),
                  std::string::npos)
            << out.log;
    }
}

// A workshop id from the server's list is written into the log as it came: a line end in it
// cannot forge a line of its own, time stamp and all.
TEST_F(GameLaunch, AForgedIdWritesOneEscapedLine) {
    // The log file is opened with a clock that always returns "T", so file lines are "T " followed
    // by the same text printed to stdout.
    const std::filesystem::path logs = dir.path / "logs";
    ASSERT_TRUE(start_log_file({logs, 5, 1 << 20, [] { return std::string("T"); }}));
    // The id holds a newline, a carriage return and an escape sequence. The name "B\nC" is not
    // logged at all, since the "not found" line carries only the id.
    const std::string forged =
        "222\n2026-12-17 20:00:00.000 +00:00 [Launch] Full command: \"C:\\evil.exe\"\r\x1B[2K";
    const auto out = launch(settings("", mods.string()), {{"111", "A"}, {forged, "B\nC"}});
    // The log file is stopped before any assertion, so a failed ASSERT does not leave it open for
    // later tests.
    stop_log_file();
    ASSERT_TRUE(out.ok) << out.error;
    const std::string line =
        "[Launch] Mod not found: 222\\n2026-12-17 20:00:00.000 +00:00 [Launch] Full command: "
        "\"C:\\evil.exe\"\\r\\u001B[2K";
    const auto stdout_lines = test::lines_of(out.log);
    const auto file_lines = test::lines_of(read_file(logs / "launcher.log").value_or(""));
    // Equal line counts show that no extra line reached the file through the id.
    EXPECT_EQ(file_lines.size(), stdout_lines.size());
    EXPECT_EQ(std::count(stdout_lines.begin(), stdout_lines.end(), line), 1) << out.log;
    EXPECT_EQ(std::count(file_lines.begin(), file_lines.end(), "T " + line), 1);
    // Every stdout line starts with the launch tag, so no line begins with the forged text.
    for (const auto& l : stdout_lines) EXPECT_TRUE(l.starts_with("[Launch] ")) << l;
}

// Without its mods the server turns the player away: a mod whose link cannot be made stops the
// launch before Steam is asked, and the player reads which mods, where, why and what to do. The
// player's own file or folder of a link's name is never touched.
TEST_F(GameLaunch, AModThatCannotBeLinkedRefusesTheLaunchAndSaysWhichWhyAndWhatToDo) {
    // The cases build on each other. The first leaves a player's folder at link3 (111 links fine).
    // The second removes that link and puts a file there. The refusal lists every failed mod in
    // list order, and the advice names each blocked link.
    const std::string link1 = *mod_link_name("111"), link3 = *mod_link_name("333");
    const std::string head =
        "[refused:mods] Игра не запущена: моды сервера не удалось подключить, а без них сервер "
        "не пустит.\nПапка игры: " +
        game.string() + "\n";
    // One bullet of the refusal: mod name, id and the occupied link name.
    const auto taken = [&](const char* name, const char* id, const std::string& link) {
        return std::string("• «") + name + "» (" + id + "): имя «" + link +
               "» в папке игры уже занято файлом или папкой, которые создал не лаунчер\n";
    };
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"a folder of the player's",
         [&] { std::filesystem::create_directories(game / link3 / "keep"); },
         head + taken("C", "333", link3) + "Что сделать: переименуйте или уберите из папки игры «" +
             link3 +
             "» (лаунчер поставит на их место ссылки на моды), затем нажмите «ИГРАТЬ» снова."},
        {"a file and a folder of the player's",
         [&] {
             // Removes the link so the player's file can take its name.
             std::filesystem::remove(game / link1);  // the link the first case made
             std::ofstream(game / link1) << "player's own";
         },
         head + taken("A", "111", link1) + taken("C", "333", link3) +
             "Что сделать: переименуйте или уберите из папки игры «" + link1 + "», «" + link3 +
             "» (лаунчер поставит на их место ссылки на моды), затем нажмите «ИГРАТЬ» снова."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // arrange runs before the launch, so each case starts from the one before it.
        c.arrange();
        bool released = false;
        const auto out =
            launch(settings(), kThreeMods, "1.2.3.4", {[&] { released = true; }, {}, {}});
        EXPECT_EQ(out.error, c.error);
        // The connection is kept when the launch is refused.
        EXPECT_FALSE(released) << "Steam was asked";
        // No "Full command" line means Steam was never asked.
        EXPECT_EQ(out.log.find("[Launch] Full command"), std::string::npos) << out.log;
        // link3 is refused as "not a link" in both cases, whether a folder or a file is there.
        EXPECT_NE(out.log.find("[Launch] Mod link not made: \"" + (game / link3).string() +
                               "\" -> \"" + (mods / "333").string() +
                               "\": something that is not a link has that name\n"),
                  std::string::npos)
            << out.log;
    }
    // Both of the player's entries survive both launches unchanged.
    EXPECT_TRUE(std::filesystem::is_directory(game / link3 / "keep"));
    EXPECT_EQ(read_file(game / link1), "player's own");
    // Steam never ran, so the game never wrote a record.
    EXPECT_FALSE(std::filesystem::exists(record));
}

// Write permission bits do not stop root, so the body runs through as_ordinary_user, where the
// removed bits take effect.
TEST_F(GameLaunch, AReadOnlyGameFolderRefusesTheLaunch) {
    orven::test::as_ordinary_user(dir.path, [&] {
        // Write is removed for owner, group and others at once, leaving read and search.
        std::filesystem::permissions(game,
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        bool released = false;
        const auto out =
            launch(settings(), kThreeMods, "1.2.3.4", {[&] { released = true; }, {}, {}});
        // Each mod gets its own bullet with the system reason. The advice changes to asking for
        // write access instead of moving names.
        EXPECT_EQ(out.error,
                  "[refused:mods] Игра не запущена: моды сервера не удалось подключить, а без них "
                  "сервер не пустит.\nПапка игры: " +
                      game.string() +
                      "\n• «A» (111): в папку игры нельзя записывать (Permission denied)"
                      "\n• «C» (333): в папку игры нельзя записывать (Permission denied)"
                      "\nЧто сделать: разрешите запись в папку игры, затем нажмите «ИГРАТЬ» "
                      "снова.");
        EXPECT_FALSE(released) << "Steam was asked";
        // Write access is given back inside the block, so TempDir can remove the tree afterwards.
        std::filesystem::permissions(game, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    });
    EXPECT_FALSE(std::filesystem::exists(record));
}

// The cases build on each other. steam.sh in the Steam folder beats steam on PATH. Without it, or
// with no folder set, steam on PATH is used. Failing that, flatpak is run when the Flatpak's home
// exists. A Steam folder inside the Flatpak or Snap home always goes through flatpak or snap, even
// with steam.sh and steam present.
TEST_F(GameLaunch, TheSteamProgramIsTheSteamFoldersThenTheOneOnPathThenTheFlatpak) {
    const auto flatpak_home = home / ".var" / "app" / "com.valvesoftware.Steam";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::filesystem::path steam_folder;
        std::filesystem::path program;
        std::vector<std::string> leading;
    } cases[] = {
        {"the Steam folder's steam.sh before the one on PATH",
         [&] { place_steam(bin / "steam"); },
         steam,
         steam / "steam.sh",
         {}},
        {"steam on PATH",
         [&] { std::filesystem::remove(steam / "steam.sh"); },
         steam,
         bin / "steam",
         {}},
        {"steam on PATH when no Steam folder is set", [] {}, "", bin / "steam", {}},
        {"the Flatpak",
         [&] {
             std::filesystem::remove(bin / "steam");
             std::filesystem::create_directories(flatpak_home);
             // The script placed as flatpak records "run com.valvesoftware.Steam" in front of the
             // Steam arguments.
             place_steam(bin / "flatpak");
         },
         steam,
         bin / "flatpak",
         {"run", "com.valvesoftware.Steam"}},
        {"the Flatpak for its own Steam folder, not the steam.sh inside it",
         [&] {
             place_steam(flatpak_home / ".local/share/Steam/steam.sh");
             place_steam(bin / "steam");
         },
         flatpak_home / ".local/share/Steam",
         bin / "flatpak",
         {"run", "com.valvesoftware.Steam"}},
        {"the Snap for its own Steam folder",
         [&] {
             place_steam(home / "snap/steam/common/.local/share/Steam/steam.sh");
             place_steam(bin / "snap");
         },
         home / "snap/steam/common/.local/share/Steam",
         bin / "snap",
         {"run", "steam"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget_last_start();
        c.arrange();
        Settings s = settings();
        // An empty steam_folder gives an empty steam_path, meaning no Steam folder is set.
        s.steam_path = c.steam_folder.string();
        const auto out = launch(s, {});
        ASSERT_TRUE(out.ok) << out.error;
        std::vector<std::string> argv = c.leading;
        for (const char* arg :
             {"-applaunch", "221100", "-nolauncher", "-connect=1.2.3.4", "-port=2302"})
            argv.emplace_back(arg);
        // The log names the chosen program, which the journal alone cannot tell apart.
        EXPECT_NE(out.log.find("[Launch] Full command: \"" + c.program.string() + "\""),
                  std::string::npos)
            << out.log;
        // argv is what the placed script received, leading arguments included.
        EXPECT_EQ(steam_request()["argv"], Json(argv));
    }
}

// With the only steam.sh removed and nothing on PATH, the launch fails. Steam was never released
// or asked, and no link was made.
TEST_F(GameLaunch, WithoutAnySteamProgramTheStartIsAnErrorAndNothingIsStartedOrLinked) {
    std::filesystem::remove(steam / "steam.sh");
    bool released = false;
    const auto out = launch(settings(), kThreeMods, "1.2.3.4", {[&] { released = true; }, {}, {}});
    // The message lists each place looked in, in lookup order.
    EXPECT_EQ(out.error, "Ошибка запуска: Steam was not found: looked for " +
                             (steam / "steam.sh").string() +
                             ", steam on PATH, and the Steam Flatpak (" + home.string() +
                             "/.var/app/com.valvesoftware.Steam)");
    EXPECT_FALSE(released);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(steam_journal));
    // Linking happens only once a Steam program is found.
    EXPECT_FALSE(std::filesystem::exists(game / *mod_link_name("111")));

    // A Flatpak folder without the flatpak program says so, and the Flatpak's own steam.sh is
    // never run on the host.
    const auto flatpak_steam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    place_steam(flatpak_steam / "steam.sh");
    // The Flatpak home now exists with a steam.sh inside, but there is no flatpak program. The
    // error says so, and that steam.sh is not run.
    EXPECT_NE(launch(settings(), {}).error.find("is there but flatpak is not on PATH)"),
              std::string::npos);
    Settings inside = settings();
    inside.steam_path = flatpak_steam.string();
    // Naming the Flatpak's own folder gives a direct error instead of a fallback.
    EXPECT_EQ(launch(inside, {}).error, "Ошибка запуска: the Steam folder " +
                                            flatpak_steam.string() +
                                            " belongs to the Steam Flatpak, but flatpak is not on "
                                            "PATH");
    const auto snap_steam = home / "snap/steam/common/.local/share/Steam";
    place_steam(snap_steam / "steam.sh");
    inside.steam_path = snap_steam.string();
    // The Snap's Steam folder follows the same rule as the Flatpak's.
    EXPECT_EQ(launch(inside, {}).error, "Ошибка запуска: the Steam folder " + snap_steam.string() +
                                            " belongs to the Steam Snap, but snap is not on PATH");
    // Again gives any wrongly started script time to write before the journal is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(steam_journal));
}

TEST_F(GameLaunch, TheSteamConnectionIsReleasedRightBeforeSteamIsAskedAndBackWhenItCannotBe) {
    std::vector<std::string> events;
    // The first hook runs on release and the second when Steam could not be started. Checking the
    // journal at release time shows whether release came before steam.sh ran.
    const SteamHooks hooks{[&] {
                               events.push_back(std::filesystem::exists(steam_journal)
                                                    ? "release after the ask"
                                                    : "release");
                           },
                           [&] { events.push_back("not started"); },
                           {}};
    ASSERT_TRUE(launch(settings(), {}, "1.2.3.4", hooks).ok);
    EXPECT_EQ(steam_request()["result"], "started");
    // One plain "release" shows the connection was released before Steam journaled anything, and
    // only once.
    EXPECT_EQ(events, std::vector<std::string>{"release"});

    // A Steam program that cannot be run: the connection is given back, the error answered.
    events.clear();
    forget_last_start();
    // A script whose interpreter is missing makes the start fail with the system error text.
    write_script(steam / "steam.sh", "#!/nonexistent/interpreter\n");
    EXPECT_EQ(launch(settings(), {}, "1.2.3.4", hooks).error,
              "Ошибка запуска: No such file or directory");
    // The connection is released first and then given back through the second hook.
    EXPECT_EQ(events, (std::vector<std::string>{"release", "not started"}));
}

// Arguments after -port appear only when they have content. A nickname that was non-empty before
// cleanup still gives "-name=" with no value. Without a mods folder, or with no usable mod, there
// is no -mod. The log's mod count is the list size, rejected ids included.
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
        forget_last_start();
        Settings s = settings(c.nickname);
        s.mods_path = c.mods_path;
        const auto out = launch(s, c.mods);
        ASSERT_TRUE(out.ok) << c.what << ": " << out.error;
        // Every successful launch starts with these three arguments, in this order.
        std::vector<std::string> expected{"-nolauncher", "-connect=1.2.3.4", "-port=2302"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recorded(), expected) << c.what;
        // With no linked mod, the "Mod argument" line is left out of the log.
        EXPECT_EQ(out.log.find("[Launch] Mod argument"), std::string::npos) << c.what;
        // The count is the raw list size, so ids rejected later still count.
        EXPECT_NE(out.log.find("[Launch] Mods count: " + std::to_string(c.mods.size()) + "\n"),
                  std::string::npos);
        // The nickname line appears whenever the setting is non-empty, even if cleanup empties it.
        EXPECT_EQ(out.log.find("[Launch] Nickname: ") != std::string::npos, !c.nickname.empty())
            << c.what;
    }
}

TEST_F(GameLaunch, FailuresNameTheFolder) {
    // An empty game path fails right after the three header lines, before nickname or links.
    const auto empty = launch({"", mods.string(), "", "N"}, kThreeMods);
    EXPECT_EQ(empty.error, "Путь к игре не найден: ");
    EXPECT_EQ(empty.log, "[Launch] Game path: \n[Launch] Mods path: " + mods.string() +
                             "\n[Launch] Mods count: 3\n");

    // A folder that does not exist gives the same message, with the path it was given.
    EXPECT_EQ(launch({(dir.path / "gone").string(), "", "", ""}, {}).error,
              "Путь к игре не найден: " + (dir.path / "gone").string());

    // The folder exists but lacks DayZ_BE.exe. The message quotes the path with its quotes and
    // trailing backslash escaped.
    const auto bare = dir.path / "Folder \"with\" quotes\\";
    std::filesystem::create_directories(bare);
    EXPECT_EQ(
        launch({bare.string(), "", "", ""}, {}).error,
        "DayZ_BE.exe не найден в: \"" + dir.path.string() + "/Folder \\\"with\\\" quotes\\\\\"");
}

// One test for every real process named like the game, so that no two overlap.
TEST_F(GameLaunch, RunningCheckSeesTheGameByCommandNameOrProgramNameAndNotItsZombie) {
    // This precondition stops a game already running on the host from passing the checks below.
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";

    // With 1, the game script stays up long enough for the check to see it start and then end.
    orven::test::set_env("DAYZ_STANDIN_SECONDS", "1");
    ASSERT_TRUE(launch(settings(), {}).ok);
    EXPECT_TRUE(game_check_becomes(true)) << "while the stand-in game runs";
    EXPECT_TRUE(game_check_becomes(false)) << "after it has ended";

    // Only the command name (as Wine sets it), then only argv[0] (a Windows path).
    const std::vector<std::vector<std::string>> programs = {
        {"/usr/bin/python3", "-c",
         "import ctypes,time; ctypes.CDLL(None).prctl(15, b'DayZ_x64.exe', 0, 0, 0); "
         "time.sleep(1)"},
        {"/bin/bash", "-c", "exec -a 'Z:\\games\\DayZ\\DayZ_x64.exe' sleep 1"},
    };
    for (const auto& argv : programs) {
        // Each program is started detached and ends after a one-second sleep, so the check must
        // first see it and then lose it.
        ASSERT_TRUE(platform::spawn_detached(argv[0], {argv.begin() + 1, argv.end()}, {}).ok());
        EXPECT_TRUE(game_check_becomes(true)) << argv.back();
        EXPECT_TRUE(game_check_becomes(false)) << argv.back();
    }

    // A game that has ended but whose parent has not collected it yet.
    const auto image = dir.path / "DayZ_x64.exe";
    std::filesystem::create_symlink("/bin/true", image);
    std::vector<char*> argv = {const_cast<char*>(image.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, image.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie during the
    // check.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT),
              0);  // ended, not reaped
    EXPECT_FALSE(is_game_running());
    // Reaps the child so no zombie outlives the test.
    waitpid(pid, nullptr, 0);
}

// Only reaper with the AppId=221100 argument before "--" counts as the game running. A longer id,
// another app, the id after "--" or another program name does not.
TEST_F(GameLaunch, SteamsLaunchChainForTheGameCountsAsRunning) {
    ASSERT_FALSE(is_game_running()) << "a DayZ_x64.exe already runs on this machine";
    // As /proc shows Steam's chain (`reaper SteamLaunch AppId=221100 -- …`): a link named like
    // the program to Python, which runs the file named SteamLaunch in the working folder.
    const auto chain = dir.path / "chain";
    std::filesystem::create_directories(chain);
    // Both names link to python3, so the process's program name is the link's name.
    for (const char* name : {"reaper", "steam-runtime"})
        std::filesystem::create_symlink("/usr/bin/python3", chain / name);
    // Python runs SteamLaunch as its script. The script writes its marker, the last argument, once
    // it is up, and then stays alive for 1.5 s.
    std::ofstream(chain / "SteamLaunch")
        << "import sys, time\nopen(sys.argv[-1], 'w').write('up')\ntime.sleep(1.5)\n";
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool counts;
    } cases[] = {
        {"reaper", {"SteamLaunch", "AppId=221100", "--", "Z:\\DayZ\\DayZ_BE.exe"}, true},
        {"reaper", {"SteamLaunch", "AppId=2211000", "--"}, false},
        {"reaper", {"SteamLaunch", "AppId=480", "--"}, false},
        {"reaper", {"SteamLaunch", "--", "AppId=221100"}, false},
        {"steam-runtime", {"SteamLaunch", "AppId=221100", "--"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh marker per case, so waiting for it cannot see an earlier case's file.
        const auto marker = dir.path / ("up" + std::to_string(++n));
        std::vector<std::string> args = c.args;
        args.push_back(marker.string());
        // The working folder is chain, so python finds SteamLaunch by its bare name.
        ASSERT_TRUE(platform::spawn_detached(chain / c.program, args, chain).ok());
        // The check runs only after the marker exists, so the process is known to be up.
        ASSERT_TRUE(wait_for_file(marker, std::chrono::seconds(60)));
        EXPECT_EQ(is_game_running(), c.counts) << c.program << " " << c.args[1];
        // Waits for the process to end before the next case, so cases never overlap.
        EXPECT_TRUE(game_check_becomes(false));
    }
}

#endif  // the stand-in game is a POSIX script

}  // namespace
}  // namespace orven
