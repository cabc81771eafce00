/*
 * Tests the workshop commands that act on Steam, on mod folders and through the system link
 * opener, each made through the WorkshopTest fixture's call. Steam tests either connect with a
 * script of items and then read the library calls recorded by calls and items_of, or run
 * without_steam to check what is answered before or without a connection. Folder tests build a
 * mods tree under root and check what delete_mod_folder and open_mod_folder remove, refuse or
 * report. The Opener fixture puts a recording xdg-open first on PATH; since the opener runs
 * detached, its tests poll the record file and then wait for children to be reaped.
 */
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/ordinary_user.hpp"
#include "util/fs.hpp"
#include "workshop_fixture.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orven::test {
namespace {

using SteamRequests = WorkshopTest;

// Single-id commands validate the id before the connection: "abc", "" and "-1" are refused even
// with no Steam, while "1" reaches the not-initialized check. The list commands answer
// not-initialized even for "x", so they check the connection first.
TEST_F(SteamRequests, EverySteamCommandNeedsAConnectionButChecksTheIdFirst) {
    without_steam();
    const struct {
        const char* name;
        Json args;
        const char* error;
    } cases[] = {
        {"steam_subscribe", {{"workshopId", "abc"}}, "Invalid workshop ID"},
        {"steam_subscribe", {{"workshopId", "1"}}, "Steam not initialized"},
        {"steam_unsubscribe", {{"workshopId", ""}}, "Invalid workshop ID"},
        {"steam_unsubscribe", {{"workshopId", "1"}}, "Steam not initialized"},
        {"steam_download_mod",
         {{"workshopId", "-1"}, {"highPriority", true}},
         "Invalid workshop ID"},
        {"steam_download_mod",
         {{"workshopId", "1"}, {"highPriority", true}},
         "Steam not initialized"},
        {"steam_subscribe_all", {{"workshopIds", {"x"}}}, "Steam not initialized"},
        {"steam_download_all", {{"workshopIds", Json::array()}}, "Steam not initialized"},
        {"repair_mod", {{"workshopId", "1 "}}, "Invalid workshop ID"},
        {"get_steam_id", Json::object(), "Steam not available"},
    };
    for (const auto& c : cases) {
        const Answer a = call(c.name, c.args);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.value, c.error) << c.name << " " << c.args;
    }
    // With workshopId absent, reading the arguments fails and the message names the missing key in
    // backticks.
    const Answer missing = call("steam_download_mod", {{"highPriority", 1}});
    EXPECT_NE(missing.value.get<std::string>().find("`workshopId`"), std::string::npos)
        << missing.value;
}

TEST_F(SteamRequests, SubscribeTakesTheParsedNumber) {
    connect();
    std::vector<std::string> out;
    // "+0042" parses to 42: a leading plus and leading zeros are accepted, and the log shows the
    // parsed number, not the text sent.
    EXPECT_EQ(call_logged("steam_subscribe", {{"workshopId", "+0042"}}, out).value, true);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribing to mod 42"});
    EXPECT_EQ(call_logged("steam_unsubscribe", {{"workshopId", "7"}}, out).value, true);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Unsubscribing from mod 7"});
    // A trailing space and 2^64, one past the largest 64-bit value, are both refused, so neither
    // reaches SubscribeItem.
    for (const char* bad : {"42 ", "18446744073709551616"}) {
        EXPECT_EQ(call("steam_subscribe", {{"workshopId", bad}}).value, "Invalid workshop ID");
    }
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_SubscribeItem"), std::vector<std::uint64_t>{42});
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_UnsubscribeItem"), std::vector<std::uint64_t>{7});
}

TEST_F(SteamRequests, SubscribeAllPassesOverInvalidIdsAndCountsTheRest) {
    connect();
    std::vector<std::string> out;
    // "x" is passed over without a call; the count is of the ids sent to Steam, here 1 and 2.
    EXPECT_EQ(call_logged("steam_subscribe_all", {{"workshopIds", {"1", "x", "2"}}}, out).value, 2);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribed to 2 mods"});
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_SubscribeItem"), (std::vector<std::uint64_t>{1, 2}));
    // An empty list still logs, with a count of 0.
    EXPECT_EQ(call_logged("steam_subscribe_all", {{"workshopIds", Json::array()}}, out).value, 0);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Subscribed to 0 mods"});
    // Their completions run the ignoring handler: nothing is logged.
    call_logged("steam_run_callbacks", {}, out);
    EXPECT_TRUE(out.empty());
    // One call result is fetched per subscription made above, two in all.
    EXPECT_EQ(calls("SteamAPI_ManualDispatch_GetAPICallResult").size(), 2u);
}

TEST_F(SteamRequests, DownloadAllSkipsOnlyWhatIsInstalledAndCurrent) {
    // Per the expected calls below, only item 1 is left alone; item 4 is scripted to have Steam
    // answer false to its download.
    connect({{"items",
              {{"1", {{"state", 5}}},
               {"2", {{"state", 13}}},
               {"3", {{"state", 1}}},
               {"4", {{"state", 0}, {"download_result", false}}}}}});
    std::vector<std::string> out;
    // 3 counts items 2, 3 and 4, item 4 included despite Steam's false; "bad" is skipped without a
    // call and not counted.
    EXPECT_EQ(call_logged("steam_download_all", {{"workshopIds", {"1", "2", "3", "4", "bad"}}}, out)
                  .value,
              3);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Started downloading 3 mods"});
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_DownloadItem"), (std::vector<std::uint64_t>{2, 3, 4}));
    // Every bulk download is requested without high priority.
    for (const auto& entry : calls("SteamAPI_ISteamUGC_DownloadItem"))
        EXPECT_EQ(entry["high_priority"], false);
}

TEST_F(SteamRequests, DownloadModAnswersWhatSteamSays) {
    connect({{"items", {{"9", {{"download_result", false}}}}}});
    std::vector<std::string> out;
    // The answer is Steam's own DownloadItem result, false for item 9 as scripted; "+9" is logged
    // as 9.
    EXPECT_EQ(call_logged("steam_download_mod", {{"workshopId", "+9"}, {"highPriority", true}}, out)
                  .value,
              false);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Downloading mod 9 (priority: true)"});
    EXPECT_EQ(call_logged("steam_download_mod", {{"workshopId", "8"}, {"highPriority", false}}, out)
                  .value,
              true);
    EXPECT_EQ(out, std::vector<std::string>{"[Steam] Downloading mod 8 (priority: false)"});
    EXPECT_EQ(calls("SteamAPI_ISteamUGC_DownloadItem").at(0)["high_priority"], true);
}

TEST_F(SteamRequests, RepairDownloadsAndFallsBackToANewSubscription) {
    // Item 5 is reported installed and needing an update, so repair starts a download; item 6 is
    // neither and refuses downloads, so repair ends in the fallback.
    connect(
        {{"items", {{"5", {{"state", 13}}}, {"6", {{"state", 0}, {"download_result", false}}}}}});
    std::vector<std::string> out;
    // The log keeps the id text "05" as sent, while the state shown is Steam's answer for item 5.
    EXPECT_EQ(call_logged("repair_mod", {{"workshopId", "05"}}, out).value, true);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[RepairMod] Checking and repairing mod 05",
                       "[RepairMod] Mod 05 state: installed=true, needs_update=true",
                       "[RepairMod] Download/update started for mod 05",
                   }));
    EXPECT_EQ(call_logged("repair_mod", {{"workshopId", "6"}}, out).value, true);
    EXPECT_EQ(out, (std::vector<std::string>{
                       "[RepairMod] Checking and repairing mod 6",
                       "[RepairMod] Mod 6 state: installed=false, needs_update=false",
                       "[RepairMod] Fallback: resubscribing to mod 6",
                   }));
    // Only the fallback subscribes; item 5 is never subscribed.
    EXPECT_EQ(items_of("SteamAPI_ISteamUGC_SubscribeItem"), std::vector<std::uint64_t>{6});
    // Any download repair requests is at high priority.
    for (const auto& entry : calls("SteamAPI_ISteamUGC_DownloadItem"))
        EXPECT_EQ(entry["high_priority"], true);
}

TEST_F(SteamRequests, SteamIdIsTheSignedInUserInDecimal) {
    // The largest 64-bit id comes back in full decimal.
    connect({{"steam_id", "18446744073709551615"}});
    EXPECT_EQ(call("get_steam_id").value, "18446744073709551615");
    // Reconnecting without the user interface makes the id unavailable, and the journal holds no
    // GetSteamID call.
    connect({{"user", false}});
    EXPECT_EQ(call("get_steam_id").value, "Steam not available");
    EXPECT_TRUE(calls("SteamAPI_ISteamUser_GetSteamID").empty());
}

using FolderActions = WorkshopTest;

// Only the named mod folder goes, with its contents; the neighbouring 112 is untouched.
TEST_F(FolderActions, DeleteRemovesTheModFolderAndNothingElse) {
    without_steam();
    write_text(mods / "111" / "addons" / "a.pbo", "data");
    write_text(mods / "112" / "keep.txt", "neighbour");
    std::vector<std::string> out;
    EXPECT_EQ(call_logged("delete_mod_folder", {{"workshopId", "111"}}, out).value, true);
    EXPECT_EQ(out, std::vector<std::string>{"[DeleteMod] Deleted: " + path_utf8(mods / "111")});
    EXPECT_FALSE(fs::exists(mods / "111"));
    EXPECT_TRUE(fs::exists(mods / "112" / "keep.txt"));
    // Gone already: true, and not a word.
    EXPECT_EQ(call_logged("delete_mod_folder", {{"workshopId", "111"}}, out).value, true);
    EXPECT_TRUE(out.empty());
}

// Text that is not a plain number is refused before any path is built from it: traversal, an
// absolute path, a Windows path, a nested path, .. and the empty string.
TEST_F(FolderActions, IdsThatAreNotWorkshopIdsRemoveNothing) {
    without_steam();
    write_text(root / "outside" / "precious.txt", "keep");
    mod("12");
    const std::vector<std::string> bad_ids = {
        "12a", "../outside", path_utf8(root / "outside"), "C:\\x", "1/2", "..", ""};
    for (const auto& bad : bad_ids) {
        EXPECT_EQ(call("delete_mod_folder", {{"workshopId", bad}}).value, "Invalid workshop ID")
            << bad;
        EXPECT_EQ(call("open_mod_folder", {{"workshopId", bad}}).value, "Invalid workshop ID")
            << bad;
    }
    EXPECT_TRUE(fs::exists(root / "outside" / "precious.txt"));
    EXPECT_TRUE(fs::exists(mods / "12"));
    EXPECT_TRUE(fs::exists(mods));
}

TEST_F(FolderActions, AnEmptyModsPathIsRefusedBeforeTheFolderIsLookedAt) {
    without_steam();
    // An empty mods_path is refused with the not-configured message by both commands, even for a
    // valid id.
    state.settings.mods_path.clear();
    EXPECT_EQ(call("delete_mod_folder", {{"workshopId", "1"}}).value, "Путь к модам не настроен");
    EXPECT_EQ(call("open_mod_folder", {{"workshopId", "1"}}).value, "Путь к модам не настроен");
}

#ifndef _WIN32
// Each link under the mod folder is removed as a link; precious.txt keeps its text, so no link was
// followed.
TEST_F(FolderActions, LinksInsideTheModFolderAreRemovedNotFollowed) {
    without_steam();
    write_text(root / "outside" / "precious.txt", "keep");
    mod("111");
    fs::create_directory_symlink(root / "outside", mods / "111" / "link");
    fs::create_symlink(root / "outside" / "precious.txt", mods / "111" / "file-link");
    // A mod folder that is itself a link: the link goes, its target stays.
    fs::create_directory_symlink(root / "outside", mods / "222");
    EXPECT_EQ(call("delete_mod_folder", {{"workshopId", "111"}}).value, true);
    EXPECT_EQ(call("delete_mod_folder", {{"workshopId", "222"}}).value, true);
    // symlink_status is used so a leftover link, even a dangling one, would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "111")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "222")));
    EXPECT_EQ(read_text(root / "outside" / "precious.txt"), "keep");
}

TEST_F(FolderActions, AFolderThatCannotBeRemovedIsReportedWithTheSystemsText) {
    without_steam();
    // Run as an ordinary user so the directory permissions take effect.
    as_ordinary_user(root, [&] {
        write_text(mods / "111" / "locked" / "f", "x");
        // Read and search only: the entry f cannot be unlinked from it, so removal fails with
        // EACCES.
        fs::permissions(mods / "111" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const Answer a = call("delete_mod_folder", {{"workshopId", "111"}});
        // Permissions are restored before the checks so the tree can be removed afterwards.
        fs::permissions(mods / "111" / "locked", fs::perms::owner_all);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value,
                  "Ошибка удаления: " + std::error_code(EACCES, std::generic_category()).message());
    });
}

// The system opener replaced by a script that records what it was asked to open.
class Opener : public WorkshopTest {
  protected:
    // The file each xdg-open run appends its first argument to, one line per open.
    fs::path opened = root / "opened.txt";
    // Taken before the constructor body changes PATH; a missing PATH is kept as empty.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    Opener() {
        // Made executable and found first because root/bin is prepended to PATH.
        write_text(root / "bin" / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
        fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
        set_env("PATH", (root / "bin").string() + ":" + saved_path);
    }
    ~Opener() override { set_env("PATH", saved_path); }

    // What has been opened once `count` requests have arrived (the opener runs detached).
    std::vector<std::string> opened_lines(std::size_t count) {
        // Polls every 20 ms for up to 10 seconds, then returns whatever lines exist, so a slow or
        // missing open shows as a short list rather than a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines_of(read_text(opened)).size() < count &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines_of(read_text(opened));
    }

    // Counts this process's children in zombie state by reading /proc/<pid>/stat for each numeric
    // entry.
    static int zombie_children() {
        int zombies = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = read_text(entry.path() / "stat");
            // The command name in parentheses may itself hold spaces or ')', so parsing starts
            // after the last ')'; skipping ')' and a space leaves the state letter, then the
            // parent pid.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            long parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid() && state == 'Z') ++zombies;
        }
        return zombies;
    }
};

// Six calls, four opens: "42 --x" and "../../evil" answer true yet open nothing, while "+42" and
// "+7" go into their links as sent.
TEST_F(Opener, LinkCommandsOpenSteamLinksForWorkshopIdsOnly) {
    without_steam();
    EXPECT_EQ(call("subscribe_mod", {{"workshopId", "42"}}).value, true);
    EXPECT_EQ(call("open_workshop", {{"workshopId", "+42"}}).value, true);
    EXPECT_EQ(call("subscribe_mod", {{"workshopId", "42 --x"}}).value, true);
    EXPECT_EQ(call("open_workshop", {{"workshopId", "../../evil"}}).value, true);
    EXPECT_EQ(call("update_mods_via_steam").value, true);
    std::vector<std::string> out;
    EXPECT_EQ(call_logged("repair_mod", {{"workshopId", "+7"}}, out).value, true);
    EXPECT_EQ(out, (std::vector<std::string>{"[RepairMod] Checking and repairing mod +7",
                                             "[RepairMod] Steam not available, using protocol"}));
    auto lines = opened_lines(4);
    // Sorted because the detached openers may append in any order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "steam://subscribe/42",
                         "steam://url/CommunityFilePage/+42",
                         "steam://validate/221100",
                         "steam://workshop/downloaditem/221100/+7",
                     }));
}

TEST_F(Opener, WithoutAnyHandlerTheLinkCommandsStillAnswerTrue) {
    without_steam();
    // PATH names an empty folder, so no opener can be found; the commands still answer true.
    set_env("PATH", (root / "empty").string());
    EXPECT_EQ(call("update_mods_via_steam").value, true);
    EXPECT_EQ(call("subscribe_mod", {{"workshopId", "1"}}).value, true);
    EXPECT_EQ(call("repair_mod", {{"workshopId", "1"}}).value, true);
}

TEST_F(Opener, OpenFolderOpensTheModFolderAndLeavesNoZombies) {
    without_steam();
    mod("111");
    // A plain file named like the id counts as the mod folder.
    write_text(mods / "222", "a file counts as there");
    const std::string missing = path_utf8(mods / "333");
    // A missing folder is refused with its full path in the message.
    EXPECT_EQ(call("open_mod_folder", {{"workshopId", "333"}}).value,
              "Папка мода не найдена: " + missing);
    std::vector<std::string> out;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(call("open_mod_folder", {{"workshopId", "111"}}).value, true);
    EXPECT_EQ(call_logged("open_mod_folder", {{"workshopId", "222"}}, out).value, true);
    EXPECT_EQ(out, std::vector<std::string>{"[OpenFolder] Opened: " + path_utf8(mods / "222")});
    // Nine opens of 111 plus one of 222 make ten lines.
    const auto lines = opened_lines(10);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), path_utf8(mods / "111")), 9);
    // Every opener process must be reaped; polling allows up to 5 seconds before any zombie counts
    // as left behind.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (zombie_children() > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(zombie_children(), 0);
}
#endif

}  // namespace
}  // namespace orven::test
