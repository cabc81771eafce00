/*
 * Tests how mod state is read: read_mod_version on mod.cpp text, the JSON form of ModStatus, and
 * the status commands built on them. Command tests connect a scripted Steam or run without_steam,
 * give items a state, times, sizes or folders, and compare the statuses and log lines returned.
 * installed, needs_update and version_mismatch come from combining Steam's answers with the folder
 * under the mods path and the times of mod.cpp or the folder. A scripted timeline advanced by pump
 * lets one test follow a download across frames.
 */
#include "workshop/mod_state.hpp"

#include <chrono>

#include "util/fs.hpp"
#include "workshop_fixture.hpp"

namespace orven::test {
namespace {

// Sets a file's modification time from Unix seconds, going through system time to the file clock.
void set_unix_mtime(const fs::path& path, std::int64_t seconds) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// A key whose line holds no quoted value is passed over for the next key, as the third and fourth
// cases show; the value runs from the first to the last quote on its line, so inner quotes are
// kept.
TEST(ModVersion, TakesTheTextBetweenTheFirstAndLastQuoteOfTheFirstVersionKey) {
    const auto root = make_temp_dir("modcpp");
    // The key is case-sensitive and needs '='; tabs, no-break and ideographic spaces may surround
    // it; a value naming a file, as the .hpp and .txt paths here, gives none while slashes alone
    // do not; empty quotes give an empty string; bytes that are not UTF-8, or an empty file, give
    // none.
    const struct {
        std::string content;
        std::optional<std::string> version;
    } cases[] = {
        {"class CfgMods {\n  version = \"1.2.3\";\n};\n", "1.2.3"},
        {"version = \"a\"b\";", "a\"b"},
        {"version = 7;\nversion = \"1.0\";", "1.0"},
        {"version = \"x;\nversion = \"2\";", "2"},
        {"name = \"m\"\r\n\xE3\x80\x80\xC2\xA0version=\"2.0\"\xC2\xA0\r\nversion=\"3\"", "2.0"},
        {"versionTag = \"beta\"", std::nullopt},
        {"version\t\u3000= \"1.4\"", "1.4"},
        {"version \"6\"", std::nullopt},
        {"version", std::nullopt},
        // The class form frameworks use: a path to a file beside the version key.
        {"class CfgMods\n{\n\tclass JM_CommunityFramework\n\t{\n\t\tdir = \"JM/CF\";\n"
         "\t\tname = \"Community Framework\";\n"
         "\t\tversionPath = \"JM/CF/scripts/Data/Version.hpp\";\n"
         "\t\tversionFile = \"JM/CF/version.txt\";\n"
         "\t\tversion = \"1.5.8\"; \n\t\textra = 0;\n\t};\n};\n",
         "1.5.8"},
        {"\tversionPath = \"JM/CF/scripts/Data/Version.hpp\";\n", std::nullopt},
        // ... and the older class form, where the version key itself names that file.
        {"\t\tcreditsJson = \"JM/CF/Scripts/Data/Credits.json\";\n"
         "\t\tversion = \"JM/CF/scripts/Data/Version.hpp\";\n\t\tauthor = \"Jacob\";\n",
         std::nullopt},
        {"version = \"mods\\Core\\version.txt\"", std::nullopt},
        {"version = \"1.2/beta\"", "1.2/beta"},
        {"version = \"release/1.28.b\"", "release/1.28.b"},
        {"Version = \"1\"", std::nullopt},
        {"name = \"version\"\n", std::nullopt},
        {"version = \"\"", ""},
        {"version = \"\xC1\xEE\xEB\"", std::nullopt},  // not UTF-8 (a Windows code page)
        {"", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own numbered folder holding only mod.cpp.
        const auto folder = root / std::to_string(n++);
        write_text(folder / "mod.cpp", c.content);
        EXPECT_EQ(read_mod_version(folder), c.version) << c.content;
    }
    // A folder without mod.cpp also gives no version.
    fs::create_directories(root / "none");
    EXPECT_EQ(read_mod_version(root / "none"), std::nullopt);
    fs::remove_all(root);
}

// A default status dumps all ten keys in a fixed order, with progress 0.0, size 0 and both
// versions null; only folder is set here.
TEST(ModStatusRecord, WritesAllTenKeysInOrder) {
    ModStatus s;
    s.folder = "/m/1";
    EXPECT_EQ(mod_status_to_json(s).dump(),
              R"({"installed":false,"subscribed":false,"downloading":false,"needs_update":false,)"
              R"("download_progress":0.0,"size_on_disk":0,"folder":"/m/1","local_version":null,)"
              R"("workshop_version":null,"version_mismatch":false})");
}

using FolderChecks = WorkshopTest;

// Anything at mods/<id>, folder or plain file, counts as present.
TEST_F(FolderChecks, AnythingNamedLikeTheIdCountsAndAnEmptyModsPathCountsNothing) {
    without_steam();
    mod("111");
    write_text(mods / "222", "a file");
    EXPECT_EQ(call("check_mod", {{"workshopId", "111"}}).value, true);
    EXPECT_EQ(call("check_mod", {{"workshopId", "222"}}).value, true);
    EXPECT_EQ(call("check_mod", {{"workshopId", "333"}}).value, false);
    // mods/../mods exists, so false shows the id is refused rather than followed as a path.
    EXPECT_EQ(call("check_mod", {{"workshopId", "../mods"}}).value, false);
    // The repeated 111 gives one key; object comparison ignores key order.
    EXPECT_EQ(call("check_all_mods", {{"workshopIds", {"111", "333", "111", "222"}}}).value,
              Json::parse(R"({"111":true,"333":false,"222":true})"));
    // With an empty mods path every id answers false.
    state.settings.mods_path.clear();
    EXPECT_EQ(call("check_mod", {{"workshopId", "111"}}).value, false);
    EXPECT_EQ(call("check_all_mods", {{"workshopIds", {"111", "222"}}}).value,
              Json::parse(R"({"111":false,"222":false})"));
}

using VersionCheck = WorkshopTest;

TEST_F(VersionCheck, ASteamTimeStampNewerThanModCppMeansAnUpdate) {
    // mod.cpp of 111 is one second older than Steam's time stamp; 222's times are equal.
    const auto folder = mod("111", "version = \"1.2\";");
    mod("222", "version = \"2\";");
    set_unix_mtime(folder / "mod.cpp", 1700000000);
    set_unix_mtime(mods / "222" / "mod.cpp", 1700000000);
    connect({{"items",
              {{"111", {{"state", 5}, {"folder", "/steam/111"}, {"time_stamp", 1700000001}}},
               {"222", {{"state", 5}, {"time_stamp", 1700000000}}}}}});
    std::vector<std::string> out;
    // mods takes both an object with workshop_id and name and a two-element [id, name] array.
    const Answer a =
        call_logged("check_mods_with_versions",
                    {{"mods", {{{"workshop_id", "111"}, {"name", "A"}}, {"222", "B"}}}}, out);
    ASSERT_TRUE(a.ok) << a.value;
    const Json& first = a.value["111"];
    // Steam's own flag is false here, per steam_needs_update in the log, so needs_update and
    // version_mismatch come only from 1700000001 > 1700000000.
    EXPECT_EQ(first["installed"], true);
    EXPECT_EQ(first["subscribed"], true);
    EXPECT_EQ(first["needs_update"], true);
    EXPECT_EQ(first["version_mismatch"], true);
    EXPECT_EQ(first["local_version"], "1.2");
    // The folder reported is the one under the mods path, not the /steam/111 Steam names.
    EXPECT_EQ(first["folder"], path_utf8(folder));
    EXPECT_EQ(first["size_on_disk"], 0);
    EXPECT_EQ(a.value["222"]["version_mismatch"], false);
    EXPECT_EQ(a.value["222"]["needs_update"], false);
    EXPECT_EQ(
        out,
        (std::vector<std::string>{
            "[CheckMods] Checking 2 mods for updates",
            "[CheckMods] Mod 111: installed=true, version=Some(\"1.2\"), steam_needs_update=false, "
            "local_time=1700000000, workshop_time=1700000001, final_needs_update=true",
            "[CheckMods] Mod 222: installed=true, version=Some(\"2\"), steam_needs_update=false, "
            "local_time=1700000000, workshop_time=1700000000, final_needs_update=false",
        }));
}

TEST_F(VersionCheck, SteamsOwnUpdateFlagAndIdsSteamCannotTake) {
    mod("5");
    // Mod 5 has no mod.cpp, so this folder time is what the log must show as local time.
    const auto folder_time = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(fs::last_write_time(mods / "5")).time_since_epoch());
    connect({{"items", {{"5", {{"state", 13}, {"time_stamp", 1500000000}}}}}});
    std::vector<std::string> out;
    const Answer a = call_logged("check_mods_with_versions",
                                 {{"mods", Json::parse(R"([["5", "A"], ["abc", "B"]])")}}, out);
    // Steam's flag makes needs_update true though its time stamp is older; version_mismatch stays
    // false because the times show no newer workshop version.
    EXPECT_EQ(a.value["5"]["needs_update"], true);
    EXPECT_EQ(a.value["5"]["version_mismatch"], false);
    EXPECT_EQ(a.value["5"]["local_version"], nullptr);
    // Without mod.cpp the folder's own time is the local time.
    EXPECT_EQ(out.at(1),
              "[CheckMods] Mod 5: installed=true, version=None, steam_needs_update=true, "
              "local_time=" +
                  std::to_string(folder_time.count()) +
                  ", workshop_time=1500000000, final_needs_update=true");
    // "abc" gets the default status and never reaches Steam: GetItemState was asked only about 5.
    EXPECT_EQ(a.value["abc"], mod_status_to_json(ModStatus{}));
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_GetItemState"), std::vector<std::uint64_t>{5});
}

TEST_F(VersionCheck, WithoutSteamTheFoldersAloneAnswer) {
    without_steam();
    const auto folder = mod("111", "version = \"1.2\";");
    const Answer a = call("check_mods_with_versions",
                          {{"mods", Json::parse(R"([["111", "A"], ["999", "B"]])")}});
    // Without Steam this command leaves installed false even for a present folder; only folder and
    // local_version are filled.
    Json expected = mod_status_to_json(ModStatus{});
    expected["folder"] = path_utf8(folder);
    expected["local_version"] = "1.2";
    EXPECT_EQ(a.value["111"], expected);
    EXPECT_EQ(a.value["999"], mod_status_to_json(ModStatus{}));
}

TEST_F(VersionCheck, AModThatCannotBeReadRejectsTheCallBeforeAnyLine) {
    without_steam();
    std::vector<std::string> out;
    // ["2"] lacks the name, so reading the whole list fails with the conversion message and
    // nothing is logged.
    const Answer a = call_logged("check_mods_with_versions",
                                 {{"mods", Json::parse(R"([["1", "A"], ["2"]])")}}, out);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.value.get<std::string>().find("struct ModInfo with 2 elements"), std::string::npos);
    EXPECT_TRUE(out.empty());
}

using SteamCheck = WorkshopTest;

TEST_F(SteamCheck, ADownloadIsFollowedFromProgressToInstalled) {
    const fs::path folder = mods / "777";
    // The timeline starts with the download request; its first step reports 50 of 100 bytes, the
    // second installs the item, creates its folder and writes mod.cpp.
    Json script =
        Json::parse(R"({"items": {"777": {"state": 0, "timeline": {"start": "download", "steps": [
        {"frames": 1, "state": 17, "downloaded": 50, "total": 100},
        {"frames": 2, "state": 5, "size": 4096, "create_folder": true, "mod_cpp": "version = \"3.1\";"}]}}}})");
    // The folder path is only known at run time, so it is written into the parsed script.
    script["items"]["777"]["timeline"]["steps"][1]["folder"] = path_utf8(folder);
    connect(script);
    const Json ids = {{"workshopIds", {"777"}}};
    EXPECT_EQ(call("steam_download_mod", {{"workshopId", "777"}, {"highPriority", true}}).value,
              true);
    std::vector<double> progress;
    std::vector<bool> installed;
    // Each round advances Steam by one pump, then reads the status.
    for (int i = 0; i < 4; ++i) {
        pump();
        const Json s = call("steam_check_all_mods", ids).value["777"];
        progress.push_back(s["download_progress"]);
        installed.push_back(s["installed"]);
    }
    // 50 of 100 shows as 50 for two rounds; once installed, progress reads 0.
    EXPECT_EQ(progress, (std::vector<double>{50, 50, 0, 0}));
    EXPECT_EQ(installed, (std::vector<bool>{false, false, true, true}));
    // Folder, size and version now come from the folder Steam names and the mod.cpp written there.
    const Json done = call("steam_check_all_mods", ids).value["777"];
    EXPECT_EQ(done["folder"], path_utf8(folder));
    EXPECT_EQ(done["size_on_disk"], 4096);
    EXPECT_EQ(done["local_version"], "3.1");
    EXPECT_EQ(done["downloading"], false);
}

TEST_F(SteamCheck, EveryStatusCommandCarriesTheProgressOfARunningDownload) {
    // Subscribed and downloading, half of it there.
    connect({{"items", {{"777", {{"state", 17}, {"downloaded", 500}, {"total", 1000}}}}}});
    // keyed tells whether the answer is a map by id or the single status.
    const struct {
        const char* command;
        Json args;
        bool keyed;  // an object of statuses by id, or the one status
    } cases[] = {
        {"check_mods_with_versions", {{"mods", Json::parse(R"([["777", "A"]])")}}, true},
        {"steam_check_all_mods", {{"workshopIds", {"777"}}}, true},
        {"steam_mod_status", {{"workshopId", "777"}}, false},
    };
    for (const auto& c : cases) {
        const Answer a = call(c.command, c.args);
        ASSERT_TRUE(a.ok) << c.command << ": " << a.value;
        const Json& status = c.keyed ? a.value.at("777") : a.value;
        EXPECT_EQ(status["downloading"], true) << c.command;
        // 500 of 1000 becomes 50.0 in every command.
        EXPECT_EQ(status["download_progress"], 50.0) << c.command;
        EXPECT_EQ(status["installed"], false) << c.command;
    }
}

TEST_F(SteamCheck, WithSteamOnlyWorkshopIdsGetAnEntryUnderTheirOwnText) {
    mod("+123");  // the folder is named by the id text as sent
    // Item 123 is downloading with total 0; item 9 has a folder from Steam but none under mods.
    connect({{"items",
              {{"123", {{"state", 21}, {"downloaded", 5}, {"total", 0}}},
               {"9", {{"state", 4}, {"folder", "/steam/9"}}}}}});
    std::vector<std::string> out;
    const Answer a =
        call_logged("steam_check_all_mods", {{"workshopIds", {"abc", "-5", "+123", "9"}}}, out);
    // Only +123 and 9 get entries: abc and -5 are not ids Steam can take and are left out.
    EXPECT_EQ(a.value.size(), 2u);
    // The key is the text sent, "+123", while Steam is asked about 123.
    const Json& plus = a.value["+123"];
    EXPECT_EQ(plus["installed"], true);
    EXPECT_EQ(plus["downloading"], true);
    EXPECT_EQ(plus["download_progress"], 0.0);  // total 0: no progress
    // Steam says installed but there is no folder under the mods path.
    EXPECT_EQ(a.value["9"]["installed"], false);
    EXPECT_EQ(a.value["9"]["folder"], nullptr);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[CheckMods] Checking 4 mods, path: " + mods.string(),
                       "[CheckMods] Mod +123: steam=true, folder=true, final=true, version=None, "
                       "needs_update=false",
                       "[CheckMods] Mod 9: steam=true, folder=false, final=false, version=None, "
                       "needs_update=false",
                   }));
}

// Without Steam there is no id check: abc is looked up by folder like any other.
TEST_F(SteamCheck, WithoutSteamEveryIdIsCheckedByItsFolder) {
    without_steam();
    const auto folder = mod("abc", "version = \"0.9\";");
    std::vector<std::string> out;
    const Answer a = call_logged("steam_check_all_mods", {{"workshopIds", {"abc", "5"}}}, out);
    Json present = mod_status_to_json(ModStatus{});
    present["installed"] = true;
    present["folder"] = path_utf8(folder);
    present["local_version"] = "0.9";
    // A present folder sets installed, folder and version; everything else stays default.
    EXPECT_EQ(a.value["abc"], present);
    EXPECT_EQ(a.value["5"], mod_status_to_json(ModStatus{}));
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[CheckMods] Checking 2 mods, path: " + mods.string(),
                       "[CheckMods] Steam not available, checking folders only",
                       "[CheckMods] Mod abc: folder_exists=true, version=Some(\"0.9\")",
                       "[CheckMods] Mod 5: folder_exists=false, version=None",
                   }));
}

using ItemStatus = WorkshopTest;

TEST_F(ItemStatus, ReadsTheInstallFolderSteamNames) {
    const fs::path elsewhere = root / "content" / "42";
    write_text(elsewhere / "mod.cpp", "version = \"4\"");
    connect({{"items", {{"42", {{"state", 13}, {"size", 77}, {"folder", path_utf8(elsewhere)}}}}}});
    // "0042" reads as item 42.
    const Json s = call("steam_mod_status", {{"workshopId", "0042"}}).value;
    EXPECT_EQ(s["installed"], true);
    EXPECT_EQ(s["needs_update"], true);
    EXPECT_EQ(s["size_on_disk"], 77);
    // The folder is Steam's install folder, even outside the mods path, and the version is read
    // from it.
    EXPECT_EQ(s["folder"], path_utf8(elsewhere));
    EXPECT_EQ(s["local_version"], "4");
    // Each install-info call records a folder_size of 4096 and no misuse.
    for (const auto& entry : calls("SteamAPI_ISteamUGC_GetItemInstallInfo")) {
        EXPECT_EQ(entry["folder_size"], 4096);
        EXPECT_FALSE(entry.contains("misuse")) << entry;
    }
}

TEST_F(ItemStatus, TheIdIsCheckedBeforeTheConnection) {
    without_steam();
    // The empty string, a bare plus and letters are refused before the connection is checked.
    for (const char* bad : {"", "+", "abc"}) {
        EXPECT_EQ(call("steam_mod_status", {{"workshopId", bad}}).value, "Invalid workshop ID")
            << bad;
    }
    EXPECT_EQ(call("steam_mod_status", {{"workshopId", "1"}}).value, "Steam not initialized");
}

TEST_F(ItemStatus, AMissingWorkshopInterfaceMeansNothingIsKnown) {
    mod("8");
    // With no workshop interface the status is the default, and no item state is asked for, though
    // item 8 has a folder and a scripted state.
    connect({{"ugc", false}, {"items", {{"8", {{"state", 5}}}}}});
    EXPECT_EQ(call("steam_mod_status", {{"workshopId", "8"}}).value,
              mod_status_to_json(ModStatus{}));
    EXPECT_EQ(call("steam_check_all_mods", {{"workshopIds", {"8"}}}).value["8"]["installed"],
              false);
    EXPECT_TRUE(calls("SteamAPI_ISteamUGC_GetItemState").empty());
}

}  // namespace
}  // namespace orven::test
