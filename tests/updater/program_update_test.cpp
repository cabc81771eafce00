// The Linux update: the program file itself, verified like an installer and put in place of
// the running program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support.hpp"
#include "support/ordinary_user.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

namespace fs = std::filesystem;

// An ELF header followed by filler: the program that sits in place before each update.
const std::string kOld =
    "\x7F"
    "ELF old program" +
    std::string(5000, 'o');

class ProgramUpdate : public UpdaterTest {
  protected:
    // The old program is installed with mode 0751, which expect_untouched later compares against.
    void SetUp() override {
        UpdaterTest::SetUp();
        install_program(kOld, fs::perms(0751));
    }
    // A per-user linux setup that points at the installed program. try_program records the bytes
    // and version of each candidate it is asked to try and reports success.
    UpdaterConfig linux_config() {
        auto c = config();
        c.target = "linux";
        c.install_kind = InstallKind::PerUser;
        c.program_file = program_;
        // These programs are only bytes: each is taken as one that runs (the real check has
        // tests of its own below).
        c.try_program = [this](const fs::path& written, const std::string& version) {
            tried_.push_back({read_all(written), version});
            return platform::Outcome::done();
        };
        return c;
    }
    // Offers 1.0.4 for linux-x86_64 with `bytes` under `signature`; answers the handle.
    std::uint32_t offer(Updater& updater, const std::string& bytes, const std::string& signature) {
        const Json m = {
            {"version", "1.0.4"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", peer_->url("/files/orven-launcher")}, {"signature", signature}}}}}};
        peer_->set_routes(
            {{"/api/update/linux/x86_64/" + running_version(), {{"body", m.dump()}}},
             {"/files/orven-launcher", {{"body_file", file("served-program", bytes).string()}}}});
        return updater.check()["rid"].get<std::uint32_t>();
    }
    std::string signed_by(const Keys& keys, const std::string& bytes) {
        return sign(keys, file("to-sign-program", bytes));
    }
    // Lists the program's folder, so a stray temporary file left beside the program shows up.
    std::vector<std::string> folder_listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
        return names;
    }
    // Checks the program's content and mode, that nothing else sits in its folder, and that
    // nothing was started and no exit was asked.
    void expect_untouched(const std::string& what) {
        EXPECT_EQ(read_all(program_), kOld) << what;
        EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0751)) << what;
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"orven-launcher"}) << what;
        EXPECT_TRUE(starts_.empty()) << what;
        EXPECT_EQ(exits_, 0) << what;
    }

    EventSink ignore_ = [](const Json&) {};
    // One entry per trial run of a new program.
    std::vector<std::pair<std::string, std::string>> tried_;  // the bytes and the version
};

TEST_F(ProgramUpdate, ReplacesTheProgramFileKeepingItsModeAndStartsIt) {
    const std::string fresh =
        "\x7F"
        "ELF new program" +
        std::string(300000, 'n');
    Updater updater(linux_config());
    const auto rid = offer(updater, fresh, signed_by(key_a_, fresh));
    // The first request goes to the linux path built from the running version.
    EXPECT_EQ(peer_->requests().front()["path"], "/api/update/linux/x86_64/" + running_version());
    EXPECT_TRUE(updater.download_and_install(rid, ignore_).is_null());

    EXPECT_EQ(read_all(program_), fresh);
    // The new file keeps the old mode, 0751, and nothing else is left in the folder.
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0751));
    EXPECT_EQ(folder_listing(), std::vector<std::string>{"orven-launcher"});
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].launch.kind, InstallerKind::Program);
    EXPECT_EQ(starts_[0].launch.program, program_);
    // The arguments are passed as a list, each as it is, with no quoting as for NSIS.
    EXPECT_EQ(starts_[0].launch.arguments,
              (std::vector<std::string>{"--automation", "C:\\Games\\My Dir"}));
    EXPECT_EQ(starts_[0].bytes, fresh);
    EXPECT_EQ(exits_, 1);
    // The new program is tried once, as 1.0.4, before it takes the old one's place.
    EXPECT_EQ(tried_, (std::vector<std::pair<std::string, std::string>>{{fresh, "1.0.4"}}))
        << "shown to run as the offered version before it replaced the old one";
}

TEST_F(ProgramUpdate, TheNewProgramReallyStartsWithTheArguments) {
    // A real program stands in for the new launcher: it answers --version with 1.0.4, and
    // records the arguments it was started with beside itself.
    const std::string fresh = read_all(ORVEN_PROGRAM_STAND_IN);
    auto cfg = linux_config();
    cfg.run_installer = nullptr;  // the system's own start
    cfg.try_program = nullptr;    // and the real check
    cfg.program_args = {"--automation", "a b"};
    Updater updater(cfg);
    updater.download_and_install(offer(updater, fresh, signed_by(key_a_, fresh)), ignore_);
    EXPECT_EQ(read_all(program_), fresh);
    const auto ran = folder_ / "updated-program-ran.json";
    // Polls every 100 ms, up to 600 times (60 s), for the started program to write its record.
    for (int i = 0; i < 600 && read_all(ran).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_all(ran), "[\"--automation\",\"a b\"]\n");
    EXPECT_EQ(exits_, 1);
}

// A signed new program that cannot start here (a library missing: the loader ends it with 127),
// or that is not the offered version, never replaces the old one: the player keeps a launcher
// that starts, and the page says why.
TEST_F(ProgramUpdate, ANewProgramThatDoesNotRunAsTheOfferedVersionLeavesTheOldOneInPlace) {
    // The old program is /usr/bin/true, so the check below can run it and expect exit 0.
    const std::string old = read_all("/usr/bin/true");
    std::string missing_library = read_all(ORVEN_PROGRAM_STAND_IN);
    // Both names are nine bytes long, so the file keeps its size and layout; only the library it
    // asks for changes.
    for (std::size_t at; (at = missing_library.find("libc.so.6")) != std::string::npos;)
        missing_library.replace(at, 9, "libq.so.6");
    const struct {
        const char* what;
        std::string program, why;
    } cases[] = {
        {"a library missing", missing_library, "она завершилась с кодом 127"},
        {"another version", read_all("/usr/bin/env"), "она назвала себя env (GNU coreutils)"},
        {"a failure", read_all("/usr/bin/false"), "она завершилась с кодом 1"},
    };
    for (const auto& c : cases) {
        // The old program is written back before each case, with the same mode.
        write_all(program_, old);
        fs::permissions(program_, fs::perms(0751));
        auto cfg = linux_config();
        cfg.try_program = nullptr;
        Updater updater(cfg);
        const auto rid = offer(updater, c.program, signed_by(key_a_, c.program));
        const std::string error = failure_of([&] { updater.download_and_install(rid, ignore_); });
        // The message opens with the offered version and the cause, and closes naming the kept
        // version, 1.0.3.
        EXPECT_TRUE(
            error.starts_with("новая версия 1.0.4 не запускается на этой системе (" + c.why))
            << c.what << ": " << error;
        EXPECT_TRUE(error.ends_with("), лаунчер остался прежним (1.0.3)"))
            << c.what << ": " << error;
        EXPECT_EQ(read_all(program_), old) << c.what;
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"orven-launcher"}) << c.what;
        // The old program is still in place and still runs.
        EXPECT_EQ(run_program({program_.string()}), 0) << c.what << ": the old program starts";
        EXPECT_TRUE(starts_.empty()) << c.what;
        EXPECT_EQ(exits_, 0) << c.what;
    }
}

TEST_F(ProgramUpdate, RefusedUpdatesLeaveTheProgramByteForByte) {
    const std::string fresh =
        "\x7F"
        "ELF new program";
    const std::string windows = "MZ an installer";
    const struct {
        const char* what;
        std::string served, signature, error;
    } cases[] = {
        {"another key", fresh, signed_by(key_b_, fresh),
         "The signature was created with a different key than the one provided"},
        {"tampered", fresh + "!", signed_by(key_a_, fresh), "The signature verification failed"},
        {"a Windows installer", windows, signed_by(key_a_, windows),
         "invalid updater binary format: a Linux update must be the program itself (an ELF "
         "file)"},
    };
    // A wrong key, altered bytes and a Windows installer are each refused before the program file
    // is touched.
    for (const auto& c : cases) {
        Updater updater(linux_config());
        const auto rid = offer(updater, c.served, c.signature);
        EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, ignore_); }), c.error)
            << c.what;
        expect_untouched(c.what);
    }
}

TEST_F(ProgramUpdate, AFolderTheUserCannotWriteIsRefused) {
    const std::string fresh =
        "\x7F"
        "ELF new program";
    Updater updater(linux_config());
    const auto rid = offer(updater, fresh, signed_by(key_a_, fresh));
    // The download is done first, so only the install step meets the read-only folder.
    const auto bytes = updater.download(rid, ignore_);
    // The folder is made read-only so the program cannot be replaced there.
    fs::permissions(folder_, fs::perms(0555));
    const std::string expected = "cannot replace the program: the folder " + folder_.string() +
                                 " is not writable by this user";
    // Root writes anywhere: the install is tried as an ordinary user.
    orven::test::as_ordinary_user(temp_root_.path, [&] {
        EXPECT_EQ(failure_of([&] { updater.install(rid, bytes); }), expected);
    });
    // Write access comes back so the checks that follow and the cleanup can work in the folder.
    fs::permissions(folder_, fs::perms(0755));
    expect_untouched("read-only folder");
}

}  // namespace
}  // namespace orven::updater::testing
