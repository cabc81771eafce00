/*
 * Tests how settings are read from and saved to the settings.json file. Each test gets its own
 * roaming folder from test::SettingsFolder. A test either writes raw text with put and calls
 * load_settings, or sends a command through test::dispatch to an AppState. It then checks the
 * answer, the exact bytes on disk and, through entries, that no temporary file is left. The cases
 * cover broken files, the exact output text, symbolic links, the 1 MiB read limit, failed writes
 * and files or folders that cannot be written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "core/settings.hpp"
#include "lib.hpp"
#include "support/dispatch.hpp"
#include "support/ordinary_user.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace orven {
namespace {

namespace fs = std::filesystem;

// Each test gets its own roaming folder.
class SettingsStore : public ::testing::Test {
  protected:
    // Gives the owner write permission back, because one test makes the file read-only. The
    // error_code form keeps this quiet when no file exists, as after the first-start test.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // The settings folder sits inside the per-test roaming folder, so tests never touch a real
    // profile.
    fs::path dir() const { return folder_.roaming() / "OrvenLauncher"; }
    fs::path file() const { return dir() / "settings.json"; }
    // Writes text as it stands, with no check, so broken files can be set up. A failing ASSERT
    // here returns only from put, not from the test.
    void put(const std::string& text) {
        fs::create_directories(dir());
        ASSERT_TRUE(write_file(file(), text));
    }
    // What the settings folder holds: a write leaves nothing but the file behind.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        // The names go into a std::set, so they come back sorted and each appears once.
        for (const auto& e : fs::directory_iterator(dir()))
            out.insert(path_utf8(e.path().filename()));
        return out;
    }
    // Owns this test's folders; roaming_ below refers into it.
    test::SettingsFolder folder_{"settings"};
    // Declared after folder_, so folder_ is already built when this reference is bound: members
    // are set up in the order they are declared.
    const fs::path& roaming_ = folder_.roaming();
};

#ifdef _WIN32
// weakly_canonical lets two spellings of one folder compare equal.
TEST_F(SettingsStore, WindowsKeepsTheFileInTheRoamingAppDataFolder) {
    const char* appdata = std::getenv("APPDATA");
    ASSERT_NE(appdata, nullptr);
    EXPECT_EQ(fs::weakly_canonical(roaming_), fs::weakly_canonical(fs::path(appdata)));
    AppState state(Settings{});
    // The first save creates both the launcher folder and the file under APPDATA.
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "Ник"}}, state).value, Json(true));
    EXPECT_TRUE(fs::is_regular_file(fs::path(appdata) / "OrvenLauncher" / "settings.json"));
}
#endif

// Loading with no file gives four empty strings and must not create the folder as a side effect.
TEST_F(SettingsStore, FirstStartGivesEmptyStringsAndCreatesNothing) {
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(SettingsStore, AnyBrokenFileGivesDefaultsAndStaysUntouched) {
    // In order: a UTF-8 byte-order mark before valid text, a missing key, a null, a number, a
    // duplicate key, arrays of three and of five strings, a 0xFF byte (never valid UTF-8), text
    // that is not JSON, and an empty file.
    const char* broken[] = {
        "\xEF\xBB\xBF{\"game_path\":\"a\",\"mods_path\":\"b\",\"steam_path\":\"c\",\"nickname\":"
        "\"d\"}",
        R"({"game_path":"a","mods_path":"b","steam_path":"c"})",
        R"({"game_path":"a","mods_path":"b","steam_path":"c","nickname":null})",
        R"({"game_path":"a","mods_path":"b","steam_path":"c","nickname":5})",
        R"({"game_path":"a","game_path":"x","mods_path":"b","steam_path":"c","nickname":"d"})",
        R"(["a","b","c"])",
        R"(["a","b","c","d","e"])",
        "{\"game_path\":\"\xFF\",\"mods_path\":\"b\",\"steam_path\":\"c\",\"nickname\":\"d\"}",
        "not json",
        "",
    };
    // Each case overwrites the last. The second check shows that a failed load never rewrites or
    // removes the file.
    for (const char* text : broken) {
        put(text);
        EXPECT_EQ(load_settings(), Settings{}) << text;
        EXPECT_EQ(read_file(file()), std::string(text));
    }
}

TEST_F(SettingsStore, ReadsObjectWithExtraKeysAndArrayForm) {
    // Whitespace around the object, keys in any order and unknown nested keys are all accepted.
    // The array form must hold exactly four strings, in field order.
    put(" \n{\"nickname\":\"d\",\"extra\":{\"x\":[1]},\"steam_path\":\"c\",\"mods_path\":\"b\","
        "\"game_path\":\"a\"}\r\n");
    EXPECT_EQ(load_settings(), (Settings{"a", "b", "c", "d"}));
    put(R"(["a","b","c","d"])");
    EXPECT_EQ(load_settings(), (Settings{"a", "b", "c", "d"}));
}

TEST_F(SettingsStore, WritesTheExactFileText) {
    AppState state(Settings{});
    const Json body = {{"settings",
                        {{"game_path", "C:\\Games\\DayZ"},
                         {"mods_path", "m\"q"},
                         {"steam_path", "tab\tctl\x01"},
                         {"nickname", "Вася"}}}};
    const test::Answer a = test::dispatch("save_settings", body, state);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, Json(true));
    const std::string expected =
        "{\n"
        "  \"game_path\": \"C:\\\\Games\\\\DayZ\",\n"
        "  \"mods_path\": \"m\\\"q\",\n"
        "  \"steam_path\": \"tab\\tctl\\u0001\",\n"
        "  \"nickname\": \"Вася\"\n"
        "}";
    EXPECT_EQ(read_file(file()), expected);
    // Saving the same values again writes the same bytes; the extra keys of an old file go.
    test::dispatch("save_settings", body, state);
    EXPECT_EQ(read_file(file()), expected);
    EXPECT_EQ(load_settings(), state.settings);
    // Only settings.json remains, so the write left no temporary file beside it.
    EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
}

#ifndef _WIN32
TEST_F(SettingsStore, TheReplacedFileKeepsItsPermissions) {
    put(settings_to_json_pretty(Settings{}));
    // 0600 is set on purpose. After the save the file must still be 0600, not whatever a newly
    // created file would get.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "n"}}, state).value, Json(true));
    EXPECT_EQ(load_settings().nickname, "n");
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A settings.json that is a symbolic link (to a dotfiles folder, say) is written through: the
// link stays and its final target gets the new text, wherever the chain leads.
TEST_F(SettingsStore, ALinkedFileIsWrittenThroughToItsTarget) {
    struct Case {
        const char* name;
        // A leading "@" stands for the roaming folder, making that link absolute.
        std::vector<std::string> chain;  // each link's text, the settings file's first
        bool target_exists;
    };
    const Case cases[] = {
        {"absolute", {"@/elsewhere/settings.json"}, true},
        {"relative", {"../elsewhere/settings.json"}, true},
        {"two links", {"@/elsewhere/hop.json", "settings.json"}, true},
        {"dangling", {"../elsewhere/settings.json"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path elsewhere = roaming_ / "elsewhere";
        fs::remove_all(dir());
        fs::remove_all(elsewhere);
        fs::create_directories(dir());
        fs::create_directories(elsewhere);
        const fs::path target = elsewhere / "settings.json";
        if (c.target_exists) {
            ASSERT_TRUE(write_file(target, settings_to_json_pretty(Settings{"old", "", "", ""})));
        }
        // The first link is settings.json itself; a later one sits in the folder before it.
        fs::path at = file();
        for (const std::string& text : c.chain) {
            std::string to = text;
            if (to.starts_with("@")) to = path_utf8(roaming_) + to.substr(1);
            fs::create_symlink(to, at);
            // Works out where the next link goes. In "two links", settings.json points to
            // roaming/elsewhere/hop.json, and hop.json's relative text "settings.json" resolves
            // beside it, at elsewhere/settings.json, which is target.
            at = (fs::path(to).is_absolute() ? fs::path(to) : at.parent_path() / to);
        }
        AppState state(Settings{});
        EXPECT_EQ(test::dispatch("save_settings", {{"settings", {"new", "", "", ""}}}, state).value,
                  Json(true));
        // symlink_status inspects the link itself rather than what it points to, so this proves
        // the link was not replaced by a plain file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
        EXPECT_EQ(read_file(target), settings_to_json_pretty(Settings{"new", "", "", ""}));
        EXPECT_EQ(load_settings().game_path, "new");
        // No temporary file is left beside the link or the target.
        EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
        for (const auto& e : fs::directory_iterator(elsewhere)) {
            EXPECT_FALSE(path_utf8(e.path().filename()).ends_with(".tmp")) << e.path();
        }
    }
}

// A chain of links that loops is no file to write: the command answers true, nothing changes.
TEST_F(SettingsStore, ALoopOfLinksIsLeftAsItIs) {
    fs::create_directories(dir());
    // settings.json points to loop.json and loop.json points back, so the chain never reaches a
    // file.
    fs::create_symlink("loop.json", file());
    fs::create_symlink("settings.json", dir() / "loop.json");
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "n"}}, state).value, Json(true));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    // The link text is unchanged, so the save wrote nothing here.
    EXPECT_EQ(fs::read_symlink(file()), "loop.json");
}

// A player's settings.json linked into a folder of dotfiles: when the link leads to something
// that is not settings, the link is what goes aside (what it leads to stays where it is, as it
// is); when what it leads to cannot be read as a file, nothing is touched.
TEST_F(SettingsStore, ALinkThatLeadsToSomethingElseGoesAsideAsALinkOrIsLeftAlone) {
    // Two cases are regular files that are not settings: an ini file, and 2 << 20 bytes (2 MiB),
    // over the reader's 1 MiB limit. Two are things that cannot be read as a file: a folder and a
    // device.
    const fs::path elsewhere = roaming_ / "elsewhere";
    const struct {
        const char* what;
        std::function<fs::path()> make;  // what the link leads to
        bool kept_aside;
    } cases[] = {
        {"another program's file",
         [&] {
             write_file(elsewhere / "other.ini", "[other]\nkey=1\n");
             return elsewhere / "other.ini";
         },
         true},
        {"a file too large to be settings",
         [&] {
             write_file(elsewhere / "big", std::string(2 << 20, ' '));
             return elsewhere / "big";
         },
         true},
        {"a folder",
         [&] {
             fs::create_directories(elsewhere / "dotfiles");
             write_file(elsewhere / "dotfiles" / "inside", "player's");
             return elsewhere / "dotfiles";
         },
         false},
        {"a device", [] { return fs::path("/dev/null"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        fs::remove_all(elsewhere);
        fs::create_directories(dir());
        fs::create_directories(elsewhere);
        const fs::path target = c.make();
        // The type and contents are recorded before the save, to prove afterwards that the target
        // itself was left alone.
        const auto kind = fs::symlink_status(target).type();
        const std::string before = fs::is_regular_file(target) ? *read_file(target) : "";
        fs::create_symlink(target, file());

        AppState state(Settings{});
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "Новый"}}, state).value,
                  Json(true));
        const std::string log = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(fs::symlink_status(target).type(), kind);
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(read_file(target), before);
        }
        if (kind == fs::file_type::directory) {
            EXPECT_EQ(read_file(target / "inside"), "player's");
        }
        if (c.kept_aside) {
            ASSERT_EQ(entries().size(), 2u);
            // In the sorted set "settings.json" comes first, because it is a prefix of the aside
            // name, so the second entry is the link that was moved.
            const fs::path aside = dir() / *std::next(entries().begin());
            EXPECT_TRUE(path_utf8(aside.filename()).starts_with("settings.json.unreadable-"));
            EXPECT_EQ(fs::read_symlink(aside), target) << "the link goes aside as the link";
            // The new settings.json is a plain file, no longer a link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
            EXPECT_EQ(load_settings().nickname, "Новый");
            EXPECT_EQ(log, "[Settings] The settings file could not be read; it is kept as \"" +
                               aside.string() + "\" (a link; \"" + target.string() +
                               "\" is left as it is)\n");
        } else {
            EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
            EXPECT_EQ(fs::read_symlink(file()), target);
            EXPECT_EQ(log, "[Settings] The settings file \"" + file().string() +
                               "\" is a link to \"" + target.string() +
                               "\", which cannot be read as a file: both are left as they are, "
                               "and the settings are not written\n");
        }
    }
}

// The reader takes at most 1 MiB: a save it could not read back is refused, not reported saved
// and then lost at the next start. The limit is on the file's text, escapes included.
TEST_F(SettingsStore, ASaveTheNextStartCouldNotReadIsRefusedAndTheOldFileStays) {
    const Settings old{"C:\\Games\\DayZ", "m", "s", "Старый"};
    // The free space under 1 MiB when every field is empty. Each plain byte of nickname adds one
    // byte to the file, so room x's give exactly 1048576 bytes and room + 1 give 1048577.
    const std::size_t room = (1u << 20) - settings_to_json_pretty(Settings{}).size();
    // The user-facing answer, which repeats the byte count that was refused.
    const auto refusal = [](std::size_t bytes) {
        return "Настройки не сохранены: их файл занял бы " + std::to_string(bytes) +
               " байт, а лаунчер читает файл настроек не больше 1048576 байт. Сохранённые "
               "раньше настройки остались прежними.";
    };
    const struct {
        const char* what;
        std::string command;
        Json body;
        std::size_t bytes;  // of the file it would write
    } cases[] = {
        {"one byte over",
         "save_settings",
         {{"settings", {"", "", "", std::string(room + 1, 'x')}}},
         (1u << 20) + 1},
        {"the nickname alone",
         "save_nickname",
         {{"nickname", std::string(room, 'x')}},
         (1u << 20) +
             settings_to_json_pretty({old.game_path, old.mods_path, old.steam_path, ""}).size() -
             settings_to_json_pretty({}).size()},
        {"quotes that escapes double",
         "save_settings",
         {{"settings", {"", "", "", std::string(room / 2 + 1, '"')}}},
         (1u << 20) + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(settings_to_json_pretty(old));
        // Memory starts equal to the file, so the check below that memory is unchanged has
        // something to compare against.
        AppState state(load_settings());
        ::testing::internal::CaptureStdout();
        const test::Answer a = test::dispatch(c.command, c.body, state);
        const bool ok = a.ok;
        const Json& answer = a.value;
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, Json(refusal(c.bytes)));
        EXPECT_EQ(log, "[Settings] Not saved: the file would take " + std::to_string(c.bytes) +
                           " bytes, and the next start reads no more than 1048576\n");
        EXPECT_EQ(read_file(file()), settings_to_json_pretty(old));
        EXPECT_EQ(state.settings, old) << "memory keeps what the file holds";
        EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
    }
    // What fits exactly is saved and read back.
    AppState state(Settings{});
    // This fits exactly: the file comes out at 1 MiB and is still read back.
    const Settings fits{"", "", "", std::string(room, 'x')};
    EXPECT_EQ(test::dispatch("save_settings", {{"settings", settings_to_json(fits)}}, state).value,
              Json(true));
    EXPECT_EQ(fs::file_size(file()), 1u << 20);
    EXPECT_EQ(load_settings(), fits);
}

// A full disk, made by a file size limit of 0 in a child: the write fails part-way, the command
// still answers true with the new value in memory, and the old file stays byte for byte.
TEST_F(SettingsStore, AWriteThatFailsLeavesTheOldFileByteForByte) {
    const Settings old{"C:\\Games\\DayZ", "m", "s", "Старый"};
    put(settings_to_json_pretty(old));
    // The file size limit is set only in the child, so the test process itself can still write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so the child can report the answer through its exit code.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        AppState state(load_settings());
        const test::Answer a = test::dispatch("save_nickname", {{"nickname", "Новый"}}, state);
        const bool answered_true = a.ok && a.value == Json(true);
        ::_exit(answered_true && state.settings.nickname == "Новый" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash would fail here instead of being read as an exit status.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent checks that the old bytes survived and that the failed write left no temporary
    // file.
    EXPECT_EQ(read_file(file()), settings_to_json_pretty(old));
    EXPECT_EQ(load_settings(), old);
    EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
}
#endif

TEST_F(SettingsStore, SaveNicknameKeepsTheOtherFieldsAsInMemory) {
    AppState state(Settings{"g", "m", "s", "old"});
    // Spaces are kept as given. The other fields come from memory, not from the file.
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "  Ник  "}}, state).value, Json(true));
    EXPECT_EQ(load_settings(), (Settings{"g", "m", "s", "  Ник  "}));
    // get_settings reports the fields in fixed order, as compact JSON.
    EXPECT_EQ(test::dispatch("get_settings", Json::object(), state).value.dump(),
              R"({"game_path":"g","mods_path":"m","steam_path":"s","nickname":"  Ник  "})");
}

TEST_F(SettingsStore, UnwritableFileStillAnswersTrueAndMemoryWins) {
    test::as_ordinary_user(folder_.temp(), [&] {
        put(settings_to_json_pretty(Settings{"old", "", "", ""}));
        // Write permission is removed for everyone, and the write_file check below proves this
        // user really cannot write.
        fs::permissions(file(),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
#ifndef _WIN32
        // (On Windows the launcher honours the read-only attribute itself, which wine run as
        // root does not: there a plain write would go through.)
        ASSERT_FALSE(write_file(file(), settings_to_json_pretty(Settings{"old", "", "", ""})))
            << "this user writes read-only files";
#endif
        AppState state(load_settings());
        EXPECT_EQ(test::dispatch("save_settings", {{"settings", {"new", "", "", ""}}}, state).value,
                  Json(true));
        EXPECT_EQ(test::dispatch("get_settings", Json::object(), state).value["game_path"], "new");
        // The file keeps the old value while memory holds the new one.
        EXPECT_EQ(load_settings().game_path, "old");
    });
}

TEST_F(SettingsStore, FolderInTheWayStillAnswersTrue) {
    // A plain file where the settings folder should be: nothing can be written.
    write_file(dir(), "x");
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "n"}}, state).value, Json(true));
    EXPECT_EQ(state.settings.nickname, "n");
}

}  // namespace
}  // namespace orven
