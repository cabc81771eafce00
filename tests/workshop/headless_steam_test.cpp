// The headless runner started the way a user starts the program: its own folder with a
// `resources` folder beside it, the Steam stand-in shipped there and scripted through its file.
#ifndef _WIN32

#include <cstdio>

#include "util/fs.hpp"
#include "workshop_fixture.hpp"

namespace orven::test {
namespace {

// Output the runner printed, split into lines: standard output in out and standard error in err,
// so the startup log and the final answer line can be checked apart.
struct Output {
    std::vector<std::string> out, err;
};

// Each test gets its own program folder with a copy of the command-line runner, and the library
// and steam_appid.txt only under resources, so the runner's own placing step is what the tests
// observe.
class HeadlessRunner : public WorkshopTest {
  protected:
    fs::path script = root / "steam.json";
    fs::path journal = root / "journal.jsonl";

    HeadlessRunner() {
        // Copied rather than run in place, because the runner looks for resources and places files
        // beside its own location.
        fs::copy_file(ORVEN_CLI, program / "orven-cli");
        place_fake(program / "resources" / "libsteam_api.so");
        fs::copy_file(fs::path(ORVEN_SOURCE_DIR) / "resources" / "steam_appid.txt",
                      program / "resources" / "steam_appid.txt");
        // run points XDG_CONFIG_HOME at root/config, so this is the settings file the runner
        // reads; only mods_path is filled.
        write_text(root / "config" / "OrvenLauncher" / "settings.json",
                   Json({{"game_path", ""},
                         {"mods_path", path_utf8(mods)},
                         {"steam_path", ""},
                         {"nickname", ""}})
                       .dump());
    }

    // The runner's own process loads the stand-in: its journal file is where misuse shows.
    void TearDown() override {
        for (const auto& line : lines_of(read_text(journal)))
            EXPECT_FALSE(Json::parse(line).contains("misuse")) << line;
    }

    // Writes the script with the journal path added, runs the command through a shell from inside
    // the program folder, and gathers both streams.
    Output run(const std::string& command, const Json& args, Json steam) {
        // Forced into every script so TearDown always has the file the library writes to.
        steam["journal"] = journal.string();
        write_text(script, steam.dump());
        const fs::path err = root / "stderr.txt";
        // The JSON arguments go in single quotes as one shell word; standard error goes to a file
        // because popen only captures standard output.
        const std::string line = "cd '" + program.string() + "' && XDG_CONFIG_HOME='" +
                                 (root / "config").string() + "' ORVEN_FAKE_STEAM_SCRIPT='" +
                                 script.string() + "' ./orven-cli " + command + " '" + args.dump() +
                                 "' 2>'" + err.string() + "'";
        Output r;
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            // Reads until fread returns 0, at end of output or on error; a failed popen leaves out
            // empty.
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        r.out = lines_of(out);
        r.err = lines_of(read_text(err));
        return r;
    }
};

TEST_F(HeadlessRunner, PlacesTheLibraryConnectsAndAnswersFromSteam) {
    write_text(mods / "111" / "mod.cpp", "version = \"1.0\";");
    const std::string dll = path_utf8(program / "libsteam_api.so");
    const Output r = run(
        "steam_check_all_mods", {{"workshopIds", {"111"}}},
        {{"items", {{"111", {{"state", 5}, {"size", 10}, {"folder", path_utf8(mods / "111")}}}}}});
    // The streamed message is only built when the expectation fails, so front() is only read on a
    // non-empty list.
    EXPECT_TRUE(r.err.empty()) << r.err.front();
    // Five startup lines plus at least the answer line.
    ASSERT_GE(r.out.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(r.out.begin(), r.out.begin() + 5),
              (std::vector<std::string>{
                  "[Steam] Copied libsteam_api.so from resources to " + dll,
                  "[Steam] Copied steam_appid.txt from resources",
                  "[Steam] Found libsteam_api.so at " + dll,
                  "[Steam] Attempting to initialize Steam SDK...",
                  "[Steam] Initialized successfully",
              }));
    // The runner copied steam_appid.txt beside itself, with the shipped text.
    EXPECT_EQ(read_text(program / "steam_appid.txt"), "221100");
    ASSERT_TRUE(r.out.back().starts_with("OK ")) << r.out.back();
    // substr(3) drops the "OK " prefix; the rest is the JSON map of statuses by id.
    const Json answer = Json::parse(r.out.back().substr(3));
    EXPECT_EQ(answer["111"]["installed"], true);
    EXPECT_EQ(answer["111"]["local_version"], "1.0");
    EXPECT_EQ(answer["111"]["size_on_disk"], 10);
    // A non-empty journal shows the runner's own process loaded the library it placed.
    EXPECT_FALSE(lines_of(read_text(journal)).empty());
}

TEST_F(HeadlessRunner, WithoutTheSteamClientTheCommandsTakeTheirRoadWithoutSteam) {
    // The scripted init failure makes the runner log the failure on standard error and answer
    // without Steam.
    const Output r = run("steam_available", Json::object(),
                         {{"init", {{"result", 2}, {"error", "Steam is not running"}}}});
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.front(),
              "[Steam] Failed to initialize: NoSteamClient(\"Steam is not running\")");
    EXPECT_EQ(r.err.size(), 6u);
    EXPECT_EQ(r.out.back(), "OK false");
    const Output id = run("get_steam_id", Json::object(), {{"init", {{"result", 2}}}});
    EXPECT_EQ(id.out.back(), "ERR Steam not available");
}

// The shipped library in place of the stand-in, and no Steam client: the runner answers from its
// road without Steam, and the library leaves nothing behind that a leak checker would report.
TEST_F(HeadlessRunner, TheShippedLibraryWithoutTheSteamClientAnswersFalseAndLeaksNothing) {
    // Overwrites the scripted library under resources with the shipped one before the first run.
    fs::copy_file(STEAM_LIBRARY, program / "resources" / "libsteam_api.so",
                  fs::copy_options::overwrite_existing);
    // The first run copies the library from resources; the second finds it already beside the
    // runner, so both placing paths are covered.
    for (const char* round : {"first start: placed", "second start: beside"}) {
        const Output r = run("steam_available", Json::object(), Json::object());
        std::vector<std::string> ours;
        // Lines not starting with [Steam] may come from the library or a sanitizer, so only ours
        // are counted, while every line is searched for a leak report.
        for (const auto& line : r.err) {
            EXPECT_EQ(line.find("LeakSanitizer"), std::string::npos) << round << ": " << line;
            if (line.starts_with("[Steam]")) ours.push_back(line);
        }
        ASSERT_EQ(ours.size(), 6u) << round;
        EXPECT_TRUE(ours[0].starts_with("[Steam] Failed to initialize: FailedGeneric(")) << ours[0];
        ASSERT_FALSE(r.out.empty()) << round;
        EXPECT_EQ(r.out.back(), "OK false") << round;
    }
    // After both runs the library beside the runner is byte for byte the shipped one.
    EXPECT_EQ(read_text(program / "libsteam_api.so"), read_text(STEAM_LIBRARY));
}

}  // namespace
}  // namespace orven::test

#endif
