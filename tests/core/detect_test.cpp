/*
 * Tests of the search for the Steam and game folders. A FakeWindows machine feeds the Windows
 * profile canned registry output, existing paths and file texts, so detect_paths can be traced
 * case by case with its log captured. The registry-output and library-listing parsers are also
 * tested on their own. On POSIX, the Linux profile runs against real temporary folders through
 * auto_detect_paths, which also updates AppState and the stored settings file.
 */
#include "core/detect.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "core/settings.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/fs.hpp"

namespace orven {
namespace {

using test::TempDir;

// A Windows machine as the search sees it: the paths that exist and the files' texts.
struct FakeWindows {
    // Exact strings of every folder and file that exists. exists is a set lookup, so spelling and
    // separators must match what the search builds.
    std::set<std::string> paths;
    std::map<std::string, std::string> files;
    // The text the registry query would print; nullopt means no output at all.
    std::optional<std::string> reg_output;

    // A folder and every folder above it.
    void add(const std::string& path) {
        // For C:\A\b.exe this inserts C: and then C:\A before the loop ends; the full path is
        // added after it.
        for (auto end = path.find('\\'); end != std::string::npos; end = path.find('\\', end + 1)) {
            paths.insert(path.substr(0, end));
        }
        paths.insert(path);
    }
    void add_steam(const std::string& folder) { add(folder + "\\steam.exe"); }
    // Adds the starter file and, through add, every folder above it.
    void add_game(const std::string& library) {
        add(library + "\\steamapps\\common\\DayZ\\DayZ_BE.exe");
    }
    void add_file(const std::string& path, const std::string& text) {
        add(path);
        files[path] = text;
    }

    // Keeps the Windows profile's candidates and marker, but swaps its registry, existence and
    // file hooks for lambdas that capture this. The profile must therefore not outlive the
    // machine.
    DetectionProfile profile() const {
        DetectionProfile p = windows_detection_profile();
        p.registry_output = [this] { return reg_output; };
        p.exists = [this](const std::string& path) { return paths.count(path) > 0; };
        p.read_text = [this](const std::string& path) -> std::optional<std::string> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
        return p;
    }
};

// Registry output naming the same folder as the first fixed candidate.
const std::string kRegSteam =
    "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Valve\\Steam\r\n"
    "    InstallPath    REG_SZ    C:\\Program Files (x86)\\Steam\r\n\r\n";

// Runs the search with its log lines captured.
struct Detection {
    DetectedPaths found;
    std::string log;
};

Detection detect(const FakeWindows& machine) {
    ::testing::internal::CaptureStdout();
    Detection d;
    d.found = detect_paths(machine.profile());
    d.log = ::testing::internal::GetCapturedStdout();
    return d;
}

TEST(WindowsDetection, TheTwentySixFixedCandidatesInOrder) {
    const auto candidates = windows_detection_profile().fixed_candidates;
    // Twenty-six candidates in all, spot-checked at the start, at the change from C: to D:, and at
    // the end.
    ASSERT_EQ(candidates.size(), 26u);
    EXPECT_EQ(candidates[0], "C:\\Program Files (x86)\\Steam");
    EXPECT_EQ(candidates[1], "C:\\Program Files\\Steam");
    EXPECT_EQ(candidates[2], "C:\\Steam");
    EXPECT_EQ(candidates[5], "C:\\Games\\SteamLibrary");
    EXPECT_EQ(candidates[6], "D:\\Steam");
    EXPECT_EQ(candidates[25], "H:\\Games\\SteamLibrary");
    EXPECT_EQ(windows_detection_profile().steam_marker, "steam.exe");
}

TEST(WindowsDetection, RegistryFolderWithSpacesIsTakenWholeAndTestedFirst) {
    FakeWindows machine;
    machine.reg_output =
        "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Valve\\Steam\r\n"
        "    InstallPath    REG_SZ    E:\\My Games\\Steam  Root\r\n\r\n";
    // Both folders hold Steam and the game; the registry folder must win even though a fixed
    // candidate also qualifies.
    for (const std::string steam :
         {"E:\\My Games\\Steam  Root", "C:\\Program Files (x86)\\Steam"}) {
        machine.add_steam(steam);
        machine.add_game(steam);
    }
    const auto d = detect(machine);
    // The double space inside the registry data survives, and the mods folder is built under the
    // same folder as the game.
    EXPECT_EQ(d.found,
              (DetectedPaths{"E:\\My Games\\Steam  Root",
                             "E:\\My Games\\Steam  Root\\steamapps\\common\\DayZ",
                             "E:\\My Games\\Steam  Root\\steamapps\\workshop\\content\\221100"}));
    // The game path is logged quoted with its backslashes doubled, unlike the Steam path.
    EXPECT_EQ(d.log,
              "[AutoDetect] Starting path detection...\n"
              "[AutoDetect] Found Steam in registry: E:\\My Games\\Steam  Root\n"
              "[AutoDetect] Found Steam at: E:\\My Games\\Steam  Root\n"
              "[AutoDetect] Found DayZ at: \"E:\\\\My Games\\\\Steam  "
              "Root\\\\steamapps\\\\common\\\\DayZ\"\n");
}

TEST(WindowsDetection, GameInALibraryOnAnotherDrive) {
    FakeWindows machine;
    machine.reg_output = kRegSteam;
    machine.add_steam("C:\\Program Files (x86)\\Steam");
    // The listing's second library is on another drive; the registry Steam folder itself has no
    // game.
    machine.add_file("C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf",
                     "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n"
                     "\t\t\"path\"\t\t\"C:\\\\Program Files (x86)\\\\Steam\"\r\n\t}\r\n"
                     "\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\r\n\t}\r\n}\r\n");
    machine.add_game("D:\\SteamLibrary");
    const auto d = detect(machine);
    // Steam stays the registry folder, while game and mods both come from the library.
    EXPECT_EQ(d.found, (DetectedPaths{"C:\\Program Files (x86)\\Steam",
                                      "D:\\SteamLibrary\\steamapps\\common\\DayZ",
                                      "D:\\SteamLibrary\\steamapps\\workshop\\content\\221100"}));
    EXPECT_NE(d.log.find("[AutoDetect] Found DayZ in library: "
                         "\"D:\\\\SteamLibrary\\\\steamapps\\\\common\\\\DayZ\"\n"),
              std::string::npos)
        << d.log;
}

TEST(WindowsDetection, WhatIsFoundWhenThereIsNoGame) {
    const struct {
        const char* what;
        std::vector<std::string> steam_folders;
        std::optional<std::string> reg_output;
        std::optional<std::string> steam_path;
    } cases[] = {
        {"nothing at all", {}, std::nullopt, std::nullopt},
        {"reg without the value",
         {},
         std::string(
             "ERROR: The system was unable to find the specified registry key or value.\r\n"),
         std::nullopt},
        {"registry folder without steam.exe", {}, kRegSteam, std::nullopt},
        {"one Steam, no game", {"D:\\Games\\Steam"}, std::nullopt, std::string("D:\\Games\\Steam")},
        {"the later of two Steams",
         {"C:\\Steam", "G:\\SteamLibrary"},
         std::nullopt,
         std::string("G:\\SteamLibrary")},
    };
    // Without a game, only steam_path can be set. Reg output with no data, or a folder lacking
    // steam.exe, gives none. Of two Steam folders with no game, the later candidate (G: after C:)
    // is kept.
    for (const auto& c : cases) {
        FakeWindows machine;
        machine.reg_output = c.reg_output;
        // The registry case gets its folder without steam.exe, which must not count as Steam.
        if (c.reg_output == kRegSteam) machine.add("C:\\Program Files (x86)\\Steam");
        for (const auto& folder : c.steam_folders) machine.add_steam(folder);
        EXPECT_EQ(detect(machine).found, (DetectedPaths{c.steam_path, std::nullopt, std::nullopt}))
            << c.what;
    }
}

TEST(WindowsDetection, AGameFolderWithoutItsStarterIsPassedOver) {
    FakeWindows machine;
    machine.add_steam("C:\\Steam");
    machine.add("C:\\Steam\\steamapps\\common\\DayZ");
    // This listing is just path lines with no surrounding structure, and they are still read.
    machine.add_file("C:\\Steam\\steamapps\\libraryfolders.vdf",
                     "\"path\" \"E:\\\\Lib\"\n\"path\" \"F:\\\\Lib\"\n");
    // E:\Lib has the game folder but no starter, so the search moves on to F:\Lib.
    machine.add("E:\\Lib\\steamapps\\common\\DayZ");
    machine.add_game("F:\\Lib");
    EXPECT_EQ(detect(machine).found.game_path, "F:\\Lib\\steamapps\\common\\DayZ");
}

TEST(RegistryOutput, InstallPathLinesGiveTheirDataWhole) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {kRegSteam, {"C:\\Program Files (x86)\\Steam"}},
        {"    InstallPath    REG_SZ    D:\\Steam\n", {"D:\\Steam"}},
        {"\tInstallPath\tREG_SZ\t  C:\\A  B \t\r\n", {"C:\\A  B"}},
        {"InstallPath REG_SZ X:\\One\r\nInstallPath REG_SZ Y:\\Two\r\n", {"X:\\One", "Y:\\Two"}},
        {"    installpath    REG_SZ    C:\\Steam\r\n", {}},
        {"    InstallPath    REG_SZ\r\n", {}},
        {"ERROR: The system was unable to find the specified registry key or value.\r\n", {}},
        {"", {}},
    };
    // Only lines whose key is InstallPath in exactly that case count. The data is trimmed of outer
    // spaces and tabs, but inner runs stay, as in C:\A  B. A line with no data gives nothing, and
    // several lines give several paths in order.
    for (const auto& [output, paths] : cases)
        EXPECT_EQ(registry_install_paths(output), paths) << output;
}

TEST(RegistryOutput, SeveralValuesGoToTheFrontInTurn) {
    FakeWindows machine;
    machine.reg_output = "InstallPath REG_SZ X:\\One\r\nInstallPath REG_SZ Y:\\Two\r\n";
    // Both registry folders hold Steam, and neither holds a game.
    machine.add_steam("X:\\One");
    machine.add_steam("Y:\\Two");
    // Y is tried first, X second: with no game, the later one found is kept.
    EXPECT_EQ(detect(machine).found.steam_path, "X:\\One");
}

TEST(LibraryFolders, PathLinesGiveTheFourthPieceWithBackslashesUndoubled) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\r\n", {"D:\\SteamLibrary"}},
        {"\"path\"\t\"/home/u/Games/Library 2\"\n", {"/home/u/Games/Library 2"}},
        {"\"path\" \"a\\\\\\b\"", {"a\\\\b"}},
        {"\"path\" \"\"", {""}},
        {"\"path\"", {}},
        {"\"path\" \"unterminated", {"unterminated"}},
        {"path \"D:\\\\x\"", {}},
        {"\"contentstatsid\"\t\t\"123\"\n\"label\"\t\"\"\n", {}},
        {"\"path\" \"A:\\\\\"\n\"totalsize\" \"0\"\n\"path\" \"B:\\\\\"", {"A:\\", "B:\\"}},
    };
    // Splitting a line at quote marks, "path" "D:\\x" gives the pieces empty, path, a space, D:\\x
    // and empty. The fourth piece is kept with each doubled backslash undoubled, giving D:\x. A
    // line starting with a bare path has "path " as its first piece and so never matches. A
    // missing fourth piece gives nothing, and an unterminated value runs to the end. Three
    // backslashes in a\\\b become a\\b: the pair is undoubled and the lone one kept.
    for (const auto& [text, folders] : cases) EXPECT_EQ(library_folders(text), folders) << text;
}

#ifndef _WIN32
// The Linux profile on the real file system, through the command.
class LinuxAutoDetect : public ::testing::Test {
  protected:
    // Separate temporary home and config folders. The config folder becomes the roaming folder in
    // SetUp, so settings_file is where the command writes.
    TempDir home;
    TempDir config;
    std::filesystem::path settings_file;

    void SetUp() override {
        settings_file =
            orven::test::use_roaming_dir(config.path) / "OrvenLauncher" / "settings.json";
    }

    Json run(AppState& state, std::string& log) {
        ::testing::internal::CaptureStdout();
        // The Linux profile rooted at the temporary home, run through auto_detect_paths so that
        // AppState and the settings file are updated just as the command does.
        Json answer = auto_detect_paths(state, linux_detection_profile(path_utf8(home.path)));
        log = ::testing::internal::GetCapturedStdout();
        return answer;
    }

    void touch(const std::filesystem::path& file, const std::string& text = "") {
        std::filesystem::create_directories(file.parent_path());
        // Creates missing parent folders first, since ofstream does not.
        std::ofstream(file) << text;
    }
};

TEST_F(LinuxAutoDetect, FindsSteamAndTheGameInASecondLibraryAndStoresThem) {
    const auto steam = home.path / ".local/share/Steam";
    const auto library = home.path / "Games/Library 2";
    touch(steam / "steam.sh");
    // The listing names the Steam folder itself and a second library whose name has a space; the
    // game sits in the second.
    touch(steam / "steamapps/libraryfolders.vdf",
          "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
              "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
    touch(library / "steamapps/common/DayZ/DayZ_BE.exe");

    AppState state(Settings{"old game", "old mods", "old steam", "Nick"});
    std::string log;
    const Json answer = run(state, log);
    const Json expected = {{"steamPath", steam.string()},
                           {"gamePath", (library / "steamapps/common/DayZ").string()},
                           {"modsPath", (library / "steamapps/workshop/content/221100").string()}};
    EXPECT_EQ(answer, expected);
    // The detected folders replace the old ones, while the nickname is kept.
    const Settings stored{expected["gamePath"], expected["modsPath"], expected["steamPath"],
                          "Nick"};
    EXPECT_EQ(state.settings, stored);
    EXPECT_EQ(read_file(settings_file), settings_to_json_pretty(stored));
    // The settings are saved before the result line is logged.
    EXPECT_NE(log.find("[AutoDetect] Settings saved\n[AutoDetect] Result: {"), std::string::npos)
        << log;
}

TEST_F(LinuxAutoDetect, SteamWithoutTheGameKeepsTheStoredGameAndModsFolders) {
    const auto steam = home.path / ".steam/steam";
    touch(steam / "steam.sh");
    touch(steam / "steamapps/libraryfolders.vdf",
          "\"path\" \"/nowhere\xff\"\n");  // not UTF-8: no library
    AppState state(Settings{"g", "m", "s", "n"});
    std::string log;
    EXPECT_EQ(run(state, log), (Json{{"steamPath", steam.string()}}));
    EXPECT_EQ(state.settings, (Settings{"g", "m", steam.string(), "n"}));
    // The settings file is written even though only the Steam folder changed.
    EXPECT_TRUE(std::filesystem::exists(settings_file));
}

TEST_F(LinuxAutoDetect, FindsTheSnapsSteamWithTheGameInside) {
    const auto steam = home.path / "snap/steam/common/.local/share/Steam";
    touch(steam / "steam.sh");
    // A game inside the Steam folder itself is found without any library listing.
    touch(steam / "steamapps/common/DayZ/DayZ_BE.exe");
    AppState state(Settings{});
    std::string log;
    EXPECT_EQ(run(state, log),
              (Json{{"steamPath", steam.string()},
                    {"gamePath", (steam / "steamapps/common/DayZ").string()},
                    {"modsPath", (steam / "steamapps/workshop/content/221100").string()}}));
}

TEST_F(LinuxAutoDetect, AFolderInPlaceOfTheLibraryListIsNoLibrary) {
    const auto steam = home.path / ".local/share/Steam";
    touch(steam / "steam.sh");
    // A folder named like the listing cannot be read as a file, so no library comes from it.
    std::filesystem::create_directories(steam / "steamapps/libraryfolders.vdf");
    AppState state(Settings{});
    std::string log;
    EXPECT_EQ(run(state, log), (Json{{"steamPath", steam.string()}}));
}

TEST_F(LinuxAutoDetect, NothingFoundAnswersAnEmptyObjectAndWritesNothing) {
    // Without steam.sh the folder is not taken for Steam, so even its game is not found.
    touch(home.path / ".local/share/Steam/steamapps/common/DayZ/DayZ_BE.exe");  // no steam.sh
    AppState state(Settings{"g", "m", "s", "n"});
    std::string log;
    EXPECT_EQ(run(state, log), Json::object());
    EXPECT_EQ(state.settings, (Settings{"g", "m", "s", "n"}));
    // Not even the OrvenLauncher folder is created when nothing is found.
    EXPECT_FALSE(std::filesystem::exists(settings_file.parent_path()));
    EXPECT_EQ(log, "[AutoDetect] Starting path detection...\n[AutoDetect] Result: {}\n");
}

// Steam's links in ~/.steam, as the client makes them, to an installation elsewhere or to
// ~/.steam itself.
TEST_F(LinuxAutoDetect, FollowsSteamsOwnLinksAndFindsASteamInstalledInDotSteam) {
    const auto dot_steam = home.path / ".steam";
    const auto link = [](const std::filesystem::path& target, const std::filesystem::path& at) {
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(target, at);
    };
    struct Layout {
        std::filesystem::path steam;  // the installation the links lead to
        std::string game;             // the DayZ folder as the search writes it
    };
    const struct {
        const char* what;
        std::function<Layout()> build;
    } cases[] = {
        {"only ~/.steam/root, to a folder elsewhere",
         [&] {
             const auto steam = home.path / "Games/SteamInstall";
             touch(steam / "steam.sh");
             touch(steam / "steamapps/common/DayZ/DayZ_BE.exe");
             link(steam, dot_steam / "root");
             // The expected Steam folder is canonical, with links resolved, since the search
             // reports the path the links lead to.
             const auto real = std::filesystem::canonical(steam);
             return Layout{real, (real / "steamapps/common/DayZ").string()};
         }},
        {"only ~/.steam/steam, a relative link to a link, the game in a library",
         [&] {
             const auto steam = home.path / "opt/steam";
             const auto library = home.path / "Library";
             touch(steam / "steam.sh");
             touch(steam / "steamapps/libraryfolders.vdf",
                   "\"path\"\t\t\"" + library.string() + "\"\n");
             touch(library / "steamapps/common/DayZ/DayZ_BE.exe");
             link(steam, home.path / "opt/current");
             // Relative to ~/.steam, ../opt/current leads to opt/current, and from there to
             // opt/steam.
             link("../opt/current", dot_steam / "steam");
             // Steam is expected resolved, but the game path is expected as the listing wrote it.
             return Layout{std::filesystem::canonical(steam),
                           (library / "steamapps/common/DayZ").string()};
         }},
        {"Steam in ~/.steam itself, its links pointing there",
         [&] {
             touch(dot_steam / "steam.sh");
             touch(dot_steam / "steamapps/common/DayZ/DayZ_BE.exe");
             // Both links point back at ~/.steam, so following them must end at that folder
             // itself.
             link(dot_steam, dot_steam / "root");
             link(dot_steam, dot_steam / "steam");
             const auto real = std::filesystem::canonical(dot_steam);
             return Layout{real, (real / "steamapps/common/DayZ").string()};
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty home so that earlier links and files don't leak in.
        std::filesystem::remove_all(home.path);
        std::filesystem::create_directories(home.path);
        const Layout layout = c.build();
        AppState state(Settings{});
        std::string log;
        const Json answer = run(state, log);
        EXPECT_EQ(answer.value("steamPath", ""), layout.steam.string()) << c.what << log;
        EXPECT_EQ(answer.value("gamePath", ""), layout.game) << c.what << log;
        EXPECT_NE(log.find("[AutoDetect] Found Steam at: " + layout.steam.string() + "\n"),
                  std::string::npos)
            << c.what << log;
    }
}

TEST_F(LinuxAutoDetect, ALinkThatLeadsNowhereFindsNothing) {
    std::filesystem::create_directories(home.path / ".steam");
    // A dangling ~/.steam/root link leads to no steam.sh, so nothing is found.
    std::filesystem::create_directory_symlink(home.path / "gone", home.path / ".steam/root");
    AppState state(Settings{});
    std::string log;
    EXPECT_EQ(run(state, log), Json::object());
}

TEST(LinuxDetection, SteamFoldersUnderTheHomeFolder) {
    const auto p = linux_detection_profile(std::string("/home/u"));
    // Six candidates in this order, all under the given home folder.
    EXPECT_EQ(p.fixed_candidates, (std::vector<std::string>{
                                      "/home/u/.steam/root", "/home/u/.steam/steam",
                                      "/home/u/.steam", "/home/u/.local/share/Steam",
                                      "/home/u/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                                      "/home/u/snap/steam/common/.local/share/Steam"}));
    EXPECT_EQ(p.steam_marker, "steam.sh");
    // Without a home folder there are no fixed candidates.
    EXPECT_TRUE(linux_detection_profile(std::nullopt).fixed_candidates.empty());
}

#endif  // the Linux profile is not used on Windows

}  // namespace
}  // namespace orven
