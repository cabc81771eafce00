#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    void TearDown() override {
        std::error_code ec;
        fs::permissions(file(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::path dir() const { return folder_.roaming() / "OrvenLauncher"; }
    fs::path file() const { return dir() / "settings.json"; }
    void put(const std::string& text) {
        fs::create_directories(dir());
        ASSERT_TRUE(write_file(file(), text));
    }
    // What the settings folder holds: a write leaves nothing but the file behind.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir()))
            out.insert(path_utf8(e.path().filename()));
        return out;
    }
    test::SettingsFolder folder_{"settings"};
    const fs::path& roaming_ = folder_.roaming();
};

#ifdef _WIN32
TEST_F(SettingsStore, WindowsKeepsTheFileInTheRoamingAppDataFolder) {
    const char* appdata = std::getenv("APPDATA");
    ASSERT_NE(appdata, nullptr);
    EXPECT_EQ(fs::weakly_canonical(roaming_), fs::weakly_canonical(fs::path(appdata)));
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "Ник"}}, state).value, Json(true));
    EXPECT_TRUE(fs::is_regular_file(fs::path(appdata) / "OrvenLauncher" / "settings.json"));
}
#endif

TEST_F(SettingsStore, FirstStartGivesEmptyStringsAndCreatesNothing) {
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(SettingsStore, AnyBrokenFileGivesDefaultsAndStaysUntouched) {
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
    for (const char* text : broken) {
        put(text);
        EXPECT_EQ(load_settings(), Settings{}) << text;
        EXPECT_EQ(read_file(file()), std::string(text));
    }
}

TEST_F(SettingsStore, ReadsObjectWithExtraKeysAndArrayForm) {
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
    EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
}

#ifndef _WIN32
TEST_F(SettingsStore, TheReplacedFileKeepsItsPermissions) {
    put(settings_to_json_pretty(Settings{}));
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
            at = (fs::path(to).is_absolute() ? fs::path(to) : at.parent_path() / to);
        }
        AppState state(Settings{});
        EXPECT_EQ(test::dispatch("save_settings", {{"settings", {"new", "", "", ""}}}, state).value,
                  Json(true));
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
    fs::create_symlink("loop.json", file());
    fs::create_symlink("settings.json", dir() / "loop.json");
    AppState state(Settings{});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "n"}}, state).value, Json(true));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(fs::read_symlink(file()), "loop.json");
}

// A full disk, made by a file size limit of 0 in a child: the write fails part-way, the command
// still answers true with the new value in memory, and the old file stays byte for byte.
TEST_F(SettingsStore, AWriteThatFailsLeavesTheOldFileByteForByte) {
    const Settings old{"C:\\Games\\DayZ", "m", "s", "Старый"};
    put(settings_to_json_pretty(old));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file()), settings_to_json_pretty(old));
    EXPECT_EQ(load_settings(), old);
    EXPECT_EQ(entries(), std::set<std::string>{"settings.json"});
}
#endif

TEST_F(SettingsStore, SaveNicknameKeepsTheOtherFieldsAsInMemory) {
    AppState state(Settings{"g", "m", "s", "old"});
    EXPECT_EQ(test::dispatch("save_nickname", {{"nickname", "  Ник  "}}, state).value, Json(true));
    EXPECT_EQ(load_settings(), (Settings{"g", "m", "s", "  Ник  "}));
    EXPECT_EQ(test::dispatch("get_settings", Json::object(), state).value.dump(),
              R"({"game_path":"g","mods_path":"m","steam_path":"s","nickname":"  Ник  "})");
}

TEST_F(SettingsStore, UnwritableFileStillAnswersTrueAndMemoryWins) {
    test::as_ordinary_user(folder_.temp(), [&] {
        put(settings_to_json_pretty(Settings{"old", "", "", ""}));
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
