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

const std::string kOld =
    "\x7F"
    "ELF old program" +
    std::string(5000, 'o');

class ProgramUpdate : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        install_program(kOld, fs::perms(0751));
    }
    UpdaterConfig linux_config() {
        auto c = config();
        c.target = "linux";
        c.install_kind = InstallKind::PerUser;
        c.program_file = program_;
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
    std::vector<std::string> folder_listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
        return names;
    }
    void expect_untouched(const std::string& what) {
        EXPECT_EQ(read_all(program_), kOld) << what;
        EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0751)) << what;
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"orven-launcher"}) << what;
        EXPECT_TRUE(starts_.empty()) << what;
        EXPECT_EQ(exits_, 0) << what;
    }

    EventSink ignore_ = [](const Json&) {};
};

TEST_F(ProgramUpdate, ReplacesTheProgramFileKeepingItsModeAndStartsIt) {
    const std::string fresh =
        "\x7F"
        "ELF new program" +
        std::string(300000, 'n');
    Updater updater(linux_config());
    const auto rid = offer(updater, fresh, signed_by(key_a_, fresh));
    EXPECT_EQ(peer_->requests().front()["path"], "/api/update/linux/x86_64/" + running_version());
    EXPECT_TRUE(updater.download_and_install(rid, ignore_).is_null());

    EXPECT_EQ(read_all(program_), fresh);
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0751));
    EXPECT_EQ(folder_listing(), std::vector<std::string>{"orven-launcher"});
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].launch.kind, InstallerKind::Program);
    EXPECT_EQ(starts_[0].launch.program, program_);
    EXPECT_EQ(starts_[0].launch.arguments,
              (std::vector<std::string>{"--automation", "C:\\Games\\My Dir"}));
    EXPECT_EQ(starts_[0].bytes, fresh);
    EXPECT_EQ(exits_, 1);
}

TEST_F(ProgramUpdate, TheNewProgramReallyStartsWithTheArguments) {
    // A real program stands in for the new launcher: touch, whose argument is the file it makes.
    const std::string touch = read_all("/usr/bin/touch");
    auto cfg = linux_config();
    cfg.run_installer = nullptr;  // the system's own start
    cfg.program_args = {(folder_ / "started").string()};
    Updater updater(cfg);
    updater.download_and_install(offer(updater, touch, signed_by(key_a_, touch)), ignore_);
    EXPECT_EQ(read_all(program_), touch);
    for (int i = 0; i < 100 && !fs::exists(folder_ / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(folder_ / "started"));
    EXPECT_EQ(exits_, 1);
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
    const auto bytes = updater.download(rid, ignore_);
    fs::permissions(folder_, fs::perms(0555));
    const std::string expected = "cannot replace the program: the folder " + folder_.string() +
                                 " is not writable by this user";
    // Root writes anywhere: the install is tried as an ordinary user.
    orven::test::as_ordinary_user(temp_root_.path, [&] {
        EXPECT_EQ(failure_of([&] { updater.install(rid, bytes); }), expected);
    });
    fs::permissions(folder_, fs::perms(0755));
    expect_untouched("read-only folder");
}

}  // namespace
}  // namespace orven::updater::testing
