/*
 * Drives the updater's download-and-install path end to end against a local test server, `peer_`,
 * which serves a manifest and an installer under routes the tests configure. Each test builds an
 * Updater and calls `offer()`, which sets the routes for release 1.0.4 and runs `check()` to get a
 * resource id. It then calls `download_and_install`, `download` and `install`, or `close` with
 * that id. Progress events collect in `events_`, and the fixture's `starts_` and `exits_` are read
 * as the installer starts and exit requests. `failure_of` pins every refusal to its exact message,
 * and the temporary root is checked for leftovers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "platform/installer.hpp"
#include "support.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

namespace fs = std::filesystem;

// It opens with the MZ bytes that identify_installer takes as an NSIS installer. In all it is 10 +
// 200000 + 3 = 200013 bytes. That is enough for four 65536-byte pieces (three full ones, then 3405
// bytes) and more than a 100000-byte download cap.
const std::string kInstaller =
    std::string("MZ\x90\0\3\0\0\0\4\0", 10) + std::string(200000, 'N') + "end";

// Wraps UpdaterTest with an offer helper and an event sink that records every event the updater
// reports, in order.
class UpdateInstall : public UpdaterTest {
  protected:
    // Serves `bytes` as the installer with this route's options and offers 1.0.4 with `signature`.
    std::uint32_t offer(Updater& updater, const std::string& bytes, const std::string& signature,
                        Json installer_route = Json::object()) {
        // Written on every call, so it replaces any body_file in the given route. Other options
        // such as piece, framing, status, pause or delay pass through to the server.
        installer_route["body_file"] = file("served.exe", bytes).string();
        // The manifest lists only a windows-x86_64 platform, pointing at the route set up below.
        const Json m = {{"version", "1.0.4"},
                        {"platforms",
                         {{"windows-x86_64",
                           {{"url", peer_->url("/files/setup.exe")}, {"signature", signature}}}}}};
        // Both routes are replaced as a set, so a later offer on the same server swaps the
        // manifest and the installer together.
        peer_->set_routes(
            {{manifest_path(), {{"body", m.dump()}}}, {"/files/setup.exe", installer_route}});
        return updater.check()["rid"].get<std::uint32_t>();
    }
    // Writes the bytes to a file and signs that file; the signature kind defaults to prehashed.
    std::string signed_by(const Keys& keys, const std::string& bytes,
                          SigKind kind = SigKind::Prehashed) {
        return sign(keys, file("to-sign.exe", bytes), kind);
    }

    std::vector<Json> events_;
    EventSink sink_ = [this](const Json& e) { events_.push_back(e); };
};

TEST_F(UpdateInstall, GoodInstallerIsReportedVerifiedWrittenAndStarted) {
    // Both signature kinds must pass the whole path. The fixture's records carry over between
    // iterations, so each pass clears them first.
    for (const SigKind kind : {SigKind::Prehashed, SigKind::Legacy}) {
        starts_.clear();
        events_.clear();
        exits_ = 0;
        Updater updater(config());
        // Serving in 65536-byte pieces yields several Progress events; for 200013 bytes that means
        // four chunks.
        const auto rid =
            offer(updater, kInstaller, signed_by(key_a_, kInstaller, kind), {{"piece", 65536}});
        // A successful install answers null.
        EXPECT_TRUE(updater.download_and_install(rid, sink_).is_null());

        // The least a good run can report: Started, one Progress and Finished.
        ASSERT_GE(events_.size(), 3u);
        // With a plain Content-Length header, Started carries the full length, 200013.
        EXPECT_EQ(
            events_.front().dump(),
            Json({{"event", "Started"}, {"data", {{"contentLength", kInstaller.size()}}}}).dump());
        EXPECT_EQ(events_.back().dump(), R"({"event":"Finished"})");
        std::uint64_t received = 0;
        // Every event between the first and the last must be Progress with a nonzero chunk. Their
        // sum equals the file size, so no byte is lost or counted twice.
        for (std::size_t i = 1; i + 1 < events_.size(); ++i) {
            ASSERT_EQ(events_[i]["event"], "Progress") << i;
            EXPECT_GT(events_[i]["data"]["chunkLength"].get<std::uint64_t>(), 0u);
            received += events_[i]["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(received, kInstaller.size());

        ASSERT_EQ(starts_.size(), 1u);
        const auto& start = starts_[0];
        EXPECT_EQ(start.bytes, kInstaller);
        EXPECT_EQ(start.launch.kind, InstallerKind::Nsis);
        // For an NSIS installer the program started is the downloaded file itself.
        EXPECT_EQ(start.launch.program, start.launch.file);
        EXPECT_EQ(start.launch.file.extension(), ".exe");
        // The passive default gives /P. The program's arguments follow /ARGS, and the one holding
        // a space is quoted.
        EXPECT_EQ(start.launch.parameters,
                  "/P /R /UPDATE /ARGS --automation \"C:\\Games\\My Dir\"");
        // One exit request, made only after the installer has started.
        EXPECT_EQ(exits_, 1);
        // The folder is the installer's own, reachable by the user alone.
        struct stat st {};
        ASSERT_EQ(stat(start.launch.file.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The installer's folder sits directly under the configured temporary root.
        EXPECT_EQ(start.launch.file.parent_path().parent_path(), temp_root_.path);
    }
    const auto requests = peer_->requests();
    ASSERT_FALSE(requests.empty());
    // The last request is the installer download, which asks for raw bytes.
    EXPECT_EQ(requests.back()["headers"]["accept"], "application/octet-stream");
}

// Chunked framing, a connection-close body and a Content-Length with a leading plus sign each give
// a null length. The download itself still succeeds.
TEST_F(UpdateInstall, LengthIsNullUnlessThePlainDecimalHeaderIsThere) {
    const std::string signature = signed_by(key_a_, kInstaller);
    for (const Json& route : {Json{{"framing", "chunked"}}, Json{{"framing", "close"}},
                              Json{{"content_length", "+" + std::to_string(kInstaller.size())}}}) {
        events_.clear();
        Updater updater(config());
        updater.download_and_install(offer(updater, kInstaller, signature, route), sink_);
        ASSERT_FALSE(events_.empty()) << route.dump();
        EXPECT_EQ(events_.front().dump(), R"({"event":"Started","data":{"contentLength":null}})")
            << route.dump();
        // `starts_` is not cleared here, so the newest start is the one this iteration made.
        EXPECT_EQ(starts_.back().bytes, kInstaller);
    }
}

// Each refusal has its own message: wrong key, one byte altered, a trusted comment naming another
// version, bytes of no known installer format, and a 404.
TEST_F(UpdateInstall, RefusedInstallersStartNothing) {
    const std::string not_a_program = "#!/bin/sh\necho not an installer\n";
    const struct {
        const char* what;
        std::string served, signature;
        Json route;
        const char* error;
    } cases[] = {
        {"another key",
         kInstaller,
         signed_by(key_b_, kInstaller),
         {},
         "The signature was created with a different key than the one provided"},
        {"tampered file",
         kInstaller.substr(0, 1000) + "X" + kInstaller.substr(1001),
         signed_by(key_a_, kInstaller),
         {},
         "The signature verification failed"},
        {"signed as an older release",
         kInstaller,
         sign(key_a_, file("to-sign.exe", kInstaller), SigKind::Prehashed, "version:1.0.2"),
         {},
         "the installer is signed as version 1.0.2, not the offered version 1.0.4"},
        {"signed but not MZ, MSI or zip",
         not_a_program,
         signed_by(key_a_, not_a_program),
         {},
         "invalid updater binary format"},
        {"missing installer",
         kInstaller,
         signed_by(key_a_, kInstaller),
         {{"status", 404}},
         "Download request failed with status: 404 Not Found"},
    };
    // Besides its message, each case must start nothing, ask for no exit and leave the temporary
    // root empty.
    for (const auto& c : cases) {
        events_.clear();
        Updater updater(config());
        const auto rid = offer(updater, c.served, c.signature, c.route);
        EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }), c.error) << c.what;
        EXPECT_TRUE(starts_.empty()) << c.what;
        EXPECT_EQ(exits_, 0) << c.what;
        EXPECT_TRUE(fs::is_empty(temp_root_.path)) << c.what;
    }
    // A failed answer reports no progress.
    EXPECT_TRUE(events_.empty());
}

// A zero-byte body reports only Finished, with no Started and no Progress. The empty bytes then
// match no installer header.
TEST_F(UpdateInstall, EmptyBodyGivesFinishedAlone) {
    Updater updater(config());
    const auto rid = offer(updater, "", signed_by(key_a_, ""));
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }),
              "invalid updater binary format");
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].dump(), R"({"event":"Finished"})");
}

// A cap of 100000 bytes lies below the 200013-byte installer.
TEST_F(UpdateInstall, DownloadIsCapped) {
    auto cfg = config();
    cfg.max_download = 100000;
    const std::string signature = signed_by(key_a_, kInstaller);
    // The cap must hold both when the length is announced up front and when chunked framing hides
    // it.
    for (const Json& route : {Json::object(), Json{{"framing", "chunked"}}}) {
        Updater updater(cfg);
        const auto rid = offer(updater, kInstaller, signature, route);
        EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }),
                  "the update download is larger than the limit of 100000 bytes")
            << route.dump();
    }
    // `starts_` is never cleared in this test, so this covers both framings.
    EXPECT_TRUE(starts_.empty());
}

// A download from which nothing comes fails the call, so the page's buttons come back; a slow
// one that never falls silent for the limit is no stall.
TEST_F(UpdateInstall, AStalledDownloadFailsASlowOneDoesNot) {
    // A one-second stall limit, well below the six-second silences the server is told to keep.
    auto cfg = config();
    cfg.download_stall = std::chrono::milliseconds(1000);
    const std::string signature = signed_by(key_a_, kInstaller);
    const struct {
        const char* name;
        Json route;
        bool stalls;
    } cases[] = {
        {"silent after the first piece", {{"piece", 65536}, {"pause", 6}}, true},
        {"silent before the answer", {{"delay", 6}}, true},
        {"slow and steady", {{"piece", 40000}, {"pause", 0.4}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        starts_.clear();
        Updater updater(cfg);
        const auto rid = offer(updater, kInstaller, signature, c.route);
        const auto began = std::chrono::steady_clock::now();
        const std::string error = failure_of([&] { updater.download_and_install(rid, sink_); });
        // A stall must be caught near the limit rather than after the six-second silence; the slow
        // case also ends within this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
        if (c.stalls) {
            EXPECT_EQ(error, "the update download stalled: nothing arrived for 1 s");
            // A stalled download may already have reported Started or Progress, but never
            // Finished.
            EXPECT_TRUE(events_.empty() || events_.back()["event"] != "Finished");
            EXPECT_TRUE(starts_.empty());
        } else {
            EXPECT_EQ(error, "");
            ASSERT_FALSE(events_.empty());
            EXPECT_EQ(events_.back()["event"], "Finished");
            EXPECT_EQ(starts_.size(), 1u);
        }
    }
}

TEST_F(UpdateInstall, FailedStartReachesThePageAndTheLauncherLivesOn) {
    // The program's own settings: the platform's start, which cannot run an installer here.
    auto cfg = program_updater_config({"--automation"});
    // Only the target and the endpoints, key and temporary root change; the platform's own
    // installer start is kept.
    cfg.target = "windows";
    cfg.endpoints = config().endpoints;
    cfg.pubkey = key_a_.pubkey_base64();
    cfg.temp_root = temp_root_.path;
    Updater updater(cfg);
    const auto rid = offer(updater, kInstaller, signed_by(key_a_, kInstaller));
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }),
              "Windows installers cannot be started on this system");
    // The failed start leaves nothing behind in the temporary root.
    EXPECT_TRUE(fs::is_empty(temp_root_.path));

    // A recording runner that fails the same way ends nothing either.
    runner_failure_ = "the installer could not be started (shell error 2)";
    Updater recorded(config());
    const auto again = offer(recorded, kInstaller, signed_by(key_a_, kInstaller));
    // The runner's own error reaches the caller as it is.
    EXPECT_EQ(failure_of([&] { recorded.download_and_install(again, sink_); }), *runner_failure_);
    // The start was attempted and recorded, yet no exit follows, because exit comes only after a
    // successful start.
    EXPECT_EQ(starts_.size(), 1u);
    EXPECT_EQ(exits_, 0);
}

TEST_F(UpdateInstall, UnusableTemporaryFolderStartsNothing) {
    auto cfg = config();
    // A temporary root that does not exist is not created; the install fails before any start.
    cfg.temp_root = temp_root_.path / "missing";
    Updater updater(cfg);
    const auto rid = offer(updater, kInstaller, signed_by(key_a_, kInstaller));
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }),
              "failed to create temporary directory");
    EXPECT_TRUE(starts_.empty());
}

// What an earlier update's installer left in the temporary folder goes at the next start; a
// folder of another name, or a file, stays.
TEST_F(UpdateInstall, OldUpdateFoldersGoAtTheNextStart) {
    // Only folders named with the prefix and exactly sixteen lowercase hex digits are removed,
    // contents and all. A non-hex letter, uppercase digits or another suffix keeps a folder, and a
    // regular file with a matching name stays too.
    const fs::path root = temp_root_.path;
    const char* old[] = {"orven-update-0123456789abcdef", "orven-update-fedcba9876543210"};
    const char* kept[] = {"orven-update-notes", "orven-update-0123456789abcdeg",
                          "orven-update-0123456789ABCDEF", "other"};
    for (const char* name : old) fs::create_directories(root / name / "inner");
    std::ofstream(root / old[0] / "orven-launcher-setup.exe") << kInstaller;
    for (const char* name : kept) fs::create_directories(root / name);
    std::ofstream(root / "orven-update-aaaaaaaaaaaaaaaa") << "a file of that name";
    Updater(config()).remove_old_update_folders();
    for (const char* name : old) EXPECT_FALSE(fs::exists(root / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::is_directory(root / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(root / "orven-update-aaaaaaaaaaaaaaaa"));
}

TEST_F(UpdateInstall, DownloadThenInstallThroughTheirHandles) {
    Updater updater(config());
    const auto rid = offer(updater, kInstaller, signed_by(key_a_, kInstaller));
    // `download` reports Finished and answers a second handle for the downloaded bytes without
    // starting anything.
    const auto bytes = updater.download(rid, sink_);
    EXPECT_EQ(events_.back()["event"], "Finished");
    EXPECT_TRUE(starts_.empty());
    // The update handle must come first. With the two swapped, the bytes handle is the one
    // reported invalid.
    EXPECT_EQ(failure_of([&] { updater.install(bytes, rid); }),
              "resource id " + std::to_string(bytes) + " is invalid");
    EXPECT_TRUE(updater.install(rid, bytes).is_null());
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].bytes, kInstaller);

    // Each handle can be closed once. A second close, or any later use of the closed update
    // handle, fails with the invalid-id message.
    updater.close(rid);
    updater.close(bytes);
    EXPECT_EQ(failure_of([&] { updater.close(rid); }),
              "resource id " + std::to_string(rid) + " is invalid");
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, sink_); }),
              "resource id " + std::to_string(rid) + " is invalid");
}

TEST_F(UpdateInstall, ZippedInstallerIsTakenOutAndStarted) {
    TempDir dir;
    const auto zip = dir.path / "update.zip";
    // Python writes a real deflated zip holding a text file and an installer entry whose content
    // is the MZ-prefixed text given as the second argument.
    ASSERT_EQ(run_program({ORVEN_PYTHON, "-c",
                           "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    z.writestr('notes.txt', 'x')\n"
                           "    z.writestr('ORVEN Launcher_1.0.4_x64-setup.exe', sys.argv[2])\n",
                           zip.string(), "MZ zipped installer"}),
              0);
    const std::string bytes = read_all(zip);
    Updater updater(config());
    updater.download_and_install(offer(updater, bytes, signed_by(key_a_, bytes)), sink_);
    ASSERT_EQ(starts_.size(), 1u);
    // What starts is the installer taken out of the archive, not the archive.
    EXPECT_EQ(starts_[0].bytes, "MZ zipped installer");
    EXPECT_EQ(starts_[0].launch.parameters,
              "/P /R /UPDATE /ARGS --automation \"C:\\Games\\My Dir\"");
}

// The program's arguments quoted as its restart will read them back; the installer's as configured.
TEST(UpdateParameters, FollowTheInstallMode) {
    // nsis_parameters maps the install mode to a leading flag. The default gives /P /R, quiet
    // gives /S /R, and basicUi gives neither. Then come /UPDATE /ARGS, the program arguments
    // (quoted where they hold a space, so {"a", "b c"} becomes a "b c"), and last the installer
    // arguments.
    UpdaterConfig c;
    c.program_args = {"a", "b c"};
    c.installer_args = {"/D=x"};
    EXPECT_EQ(nsis_parameters(c), "/P /R /UPDATE /ARGS a \"b c\" /D=x");
    c.install_mode = "quiet";
    EXPECT_EQ(nsis_parameters(c), "/S /R /UPDATE /ARGS a \"b c\" /D=x");
    c.install_mode = "basicUi";
    c.program_args.clear();
    c.installer_args.clear();
    EXPECT_EQ(nsis_parameters(c), "/UPDATE /ARGS");
}

TEST(UpdateProgramConfig, UsesTheDeployedEndpointAndTheBuiltInKey) {
    // The configuration the running program builds for itself, with the given extra program
    // argument.
    const auto c = program_updater_config({"--x"});
    ASSERT_EQ(c.endpoints.size(), 1u);
    // The one endpoint is a template whose target, architecture and current version are filled in
    // per request.
    EXPECT_TRUE(c.endpoints[0].ends_with("/api/update/{{target}}/{{arch}}/{{current_version}}"));
    EXPECT_EQ(c.current_version, running_version());
    EXPECT_EQ(c.install_mode, "passive");
    EXPECT_TRUE(c.dangerous_insecure_transport);
    // The cap is 1 << 30, that is 1073741824 bytes.
    EXPECT_EQ(c.max_download, std::uint64_t{1} << 30);
    EXPECT_EQ(c.target, "linux");
    // The program file is the running executable as the kernel reports it.
    EXPECT_EQ(c.program_file, fs::read_symlink("/proc/self/exe"));
    // Once the installer has started, the program ends with 0: through the shell's main loop
    // when there is one, at once without.
    std::vector<int> asked;
    // With an exit handler set, after_start hands it status 0 and returns.
    set_exit_handler([&](int status) { asked.push_back(status); });
    c.after_start();
    set_exit_handler(nullptr);
    EXPECT_EQ(asked, std::vector<int>{0});
    // The threadsafe style re-runs the test binary for the death test, as gtest advises when a
    // process may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no handler, after_start ends the process at once with code 0.
    EXPECT_EXIT(c.after_start(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orven::updater::testing
