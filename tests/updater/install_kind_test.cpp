// The update's road by how the copy was installed: the record beside the program, the Debian
// package through the privilege prompt and the package manager, and the copies that must not
// fetch an update they cannot apply.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support.hpp"
#include "support/mount.hpp"
#include "support/ordinary_user.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOld =
    "\x7F"
    "ELF old program";

TEST(InstallKind, TheRecordBesideTheProgramNamesIt) {
    TempDir dir;
    const fs::path program = dir.path / "orven-launcher";
    write_all(program, kOld);
    const struct {
        const char* record;  // nullptr: none
        InstallKind kind;
        const char* name;
    } cases[] = {
        {nullptr, InstallKind::PerUser, "user"},    {"deb\n", InstallKind::DebianPackage, "deb"},
        {"deb", InstallKind::DebianPackage, "deb"}, {"user\n", InstallKind::PerUser, "user"},
        {"rpm\n", InstallKind::Other, "other"},     {"", InstallKind::Other, "other"},
        {"deb \n", InstallKind::Other, "other"},
    };
    for (const auto& c : cases) {
        fs::remove(dir.path / kInstallKindFile);
        if (c.record) write_all(dir.path / kInstallKindFile, c.record);
        const InstallKind kind = linux_install_kind(program);
        EXPECT_EQ(kind, c.kind) << (c.record ? c.record : "none");
        EXPECT_EQ(install_kind_name(kind), c.name) << (c.record ? c.record : "none");
    }
    EXPECT_EQ(linux_install_kind({}), InstallKind::Other) << "no known path";
    EXPECT_EQ(install_kind_name(InstallKind::WindowsInstaller), "nsis");
    // This suite runs from its build folder, which carries no record.
    EXPECT_EQ(program_install_kind(), InstallKind::PerUser);
}

#ifndef _WIN32
// A copy inside a read-only image (an AppImage, a Flatpak, a read-only mount): whatever its
// record says, nothing could replace it, so it is the kind that updates through its channel.
TEST(InstallKind, AProgramOnAReadOnlyFileSystemIsAnotherKind) {
    TempDir dir;
    test::TmpfsMount image(dir.path / "image", "size=1m");
    if (!image.why_not().empty()) GTEST_SKIP() << image.why_not();
    const struct {
        const char* folder;
        const char* record;  // nullptr: none
        InstallKind writable;
    } cases[] = {
        {"none", nullptr, InstallKind::PerUser},
        {"deb", "deb\n", InstallKind::DebianPackage},
        {"user", "user\n", InstallKind::PerUser},
    };
    std::vector<fs::path> programs;
    for (const auto& c : cases) {
        const fs::path folder = dir.path / "image" / c.folder;
        fs::create_directory(folder);
        programs.push_back(folder / "orven-launcher");
        write_all(programs.back(), kOld);
        if (c.record) write_all(folder / kInstallKindFile, c.record);
        EXPECT_EQ(linux_install_kind(programs.back()), c.writable) << folder;
    }
    ASSERT_TRUE(image.make_read_only()) << std::strerror(errno);
    for (const auto& program : programs)
        EXPECT_EQ(linux_install_kind(program), InstallKind::Other) << program;
}
#endif

class UpdateRoad : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        install_program(kOld, fs::perms(0755));
        work_ = temp_root_.path / "work";
        fs::create_directory(work_);
        // The privilege prompt as the player accepts it: records its arguments, runs them.
        pkexec_ = script("pkexec", "printf '%s\\n' \"$@\" >'" + (work_ / "pkexec-args").string() +
                                       "'\nexec \"$@\"\n");
        apt_get_ = package_manager(0);
    }
    // A package manager that keeps a copy of the package it was given and ends with `status`.
    fs::path package_manager(int status) {
        return script("apt-get", "[ \"$1 $2\" = 'install -y' ] || exit 2\ncp \"$3\" '" +
                                     (work_ / "installed.deb").string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    }
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = work_ / name;
        fs::remove(path);
        write_all(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    UpdaterConfig road(InstallKind kind) {
        auto c = config();
        c.target = "linux";
        c.install_kind = kind;
        c.program_file = program_;
        c.pkexec = pkexec_;
        c.apt_get = apt_get_;
        return c;
    }
    // Offers 1.0.4 with the given platform entries, each serving `bytes` signed by key A.
    void offer(const std::string& bytes, const std::vector<std::string>& keys) {
        const std::string signature =
            sign(key_a_, file("to-sign", bytes), SigKind::Prehashed, "version:1.0.4");
        Json platforms = Json::object();
        for (const auto& key : keys)
            platforms[key] = {{"url", peer_->url("/files/orven-launcher_1.0.4-1_amd64.deb")},
                              {"signature", signature}};
        peer_->set_routes(
            {{"/api/update/linux/x86_64/" + running_version(),
              {{"body", Json({{"version", "1.0.4"}, {"platforms", platforms}}).dump()}}},
             {"/files/orven-launcher_1.0.4-1_amd64.deb",
              {{"body_file", file("served", bytes).string()}}}});
        peer_->clear_log();
    }
    int downloads() const {
        int n = 0;
        for (const auto& r : peer_->requests())
            n += r["path"].get<std::string>().starts_with("/files/");
        return n;
    }
    std::vector<std::string> temp_listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(temp_root_.path))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_, pkexec_, apt_get_;
    EventSink ignore_ = [](const Json&) {};
    const std::string deb_ =
        "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n" +
        std::string(20000, 'd');
    const std::string manual_ =
        "Чтобы обновить лаунчер, скачайте " +
        peer_->url("/files/orven-launcher_1.0.4-1_amd64.deb") +
        " и выполните в терминале: sudo apt install ./orven-launcher_1.0.4-1_amd64.deb";
};

TEST_F(UpdateRoad, APackageGoesThroughThePromptToThePackageManagerAndTheProgramStartsAgain) {
    offer(deb_, {"linux-x86_64", "linux-x86_64-deb"});
    Updater updater(road(InstallKind::DebianPackage));
    const Json answer = updater.check();
    ASSERT_TRUE(answer.is_object());
    EXPECT_FALSE(answer.contains("blocked"));
    EXPECT_TRUE(updater.download_and_install(answer["rid"], ignore_).is_null());

    const auto args = read_all(work_ / "pkexec-args");
    const std::string prefix = apt_get_.string() + "\ninstall\n-y\n";
    ASSERT_TRUE(args.starts_with(prefix)) << args;
    const fs::path package = args.substr(prefix.size(), args.size() - prefix.size() - 1);
    EXPECT_EQ(package.filename(), "orven-launcher_1.0.4_amd64.deb");
    EXPECT_EQ(read_all(work_ / "installed.deb"), deb_)
        << "the package manager got the checked bytes";
    EXPECT_FALSE(fs::exists(package.parent_path())) << "its folder is gone once it is installed";
    EXPECT_EQ(read_all(program_), kOld) << "the program file is the package manager's to write";
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].launch.kind, InstallerKind::Program);
    EXPECT_EQ(starts_[0].launch.program, program_);
    EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateRoad, APackageThatIsNotInstalledChangesNothingAndSaysWhatToRun) {
    const struct {
        const char* what;
        std::string pkexec_body;
        int apt_status;
        std::string error;
    } cases[] = {
        {"the player dismissed the prompt", "exit 126\n", 0,
         "права администратора не получены, ничего не изменено. " + manual_},
        {"not authorised", "exit 127\n", 0,
         "права администратора не получены, ничего не изменено. " + manual_},
        {"the package manager failed", "exec \"$@\"\n", 100,
         "менеджер пакетов не установил обновление (код 100). " + manual_},
    };
    for (const auto& c : cases) {
        pkexec_ = script("pkexec", c.pkexec_body);
        apt_get_ = package_manager(c.apt_status);
        offer(deb_, {"linux-x86_64-deb"});
        Updater updater(road(InstallKind::DebianPackage));
        const auto rid = updater.check()["rid"];
        EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, ignore_); }), c.error)
            << c.what;
        EXPECT_TRUE(starts_.empty()) << c.what;
        EXPECT_EQ(exits_, 0) << c.what;
        EXPECT_EQ(read_all(program_), kOld) << c.what;
        EXPECT_EQ(temp_listing(), (std::vector<std::string>{"installed", "work"})) << c.what;
    }
}

TEST_F(UpdateRoad, APackageCopyTakesOnlyAPackage) {
    // Only the program file offered: nothing for this copy, nothing fetched.
    offer(kOld, {"linux-x86_64"});
    Updater updater(road(InstallKind::DebianPackage));
    EXPECT_EQ(failure_of([&] { updater.check(); }),
              "the platform `linux-x86_64-deb` was not found on the response `platforms` object");
    // A manifest of one top-level file offers a program: nothing either.
    peer_->set_routes({{"/api/update/linux/x86_64/" + running_version(),
                        {{"body", Json({{"version", "1.0.4"},
                                        {"url", peer_->url("/files/orven-launcher")},
                                        {"signature", "c2ln"}})
                                      .dump()}}}});
    EXPECT_TRUE(updater.check().is_null());
    // A program file under the package's key is refused once it is checked.
    offer(kOld, {"linux-x86_64-deb"});
    const auto rid = updater.check()["rid"];
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, ignore_); }),
              "invalid updater binary format: a package update must be a Debian package (.deb)");
    EXPECT_FALSE(fs::exists(work_ / "pkexec-args"));
    EXPECT_EQ(read_all(program_), kOld);
    EXPECT_TRUE(starts_.empty());
}

TEST_F(UpdateRoad, ACopyThatCannotTakeTheUpdateIsToldWhyAndFetchesNothing) {
    fs::permissions(folder_, fs::perms(0555));
    const struct {
        const char* what;
        InstallKind kind;
        bool pkexec;
        std::string blocked;
    } cases[] = {
        {"a package without pkexec", InstallKind::DebianPackage, false,
         "Обновление ставится с правами администратора, а программы pkexec, которая их "
         "запрашивает, в системе нет. " +
             manual_},
        {"a per-user copy in a folder this user cannot write", InstallKind::PerUser, true,
         "Обновление нельзя установить: у этого пользователя нет права записи в папку " +
             folder_.string() +
             ", где лежит лаунчер. Запустите лаунчер от имени владельца этой папки или "
             "установите новую версию заново."},
        {"another kind", InstallKind::Other, true,
         "Эту копию лаунчера обновляет то, через что она установлена (пакет, Flatpak или "
         "AppImage): обновите её там."},
    };
    for (const auto& c : cases) {
        offer(c.kind == InstallKind::DebianPackage ? deb_ : kOld,
              {"linux-x86_64", "linux-x86_64-deb"});
        auto cfg = road(c.kind);
        if (!c.pkexec) cfg.pkexec.clear();
        Updater updater(cfg);
        // Root may write anywhere: the check is made as an ordinary user.
        orven::test::as_ordinary_user(temp_root_.path, [&] {
            const Json answer = updater.check();
            ASSERT_TRUE(answer.is_object()) << c.what;
            EXPECT_EQ(answer["version"], "1.0.4") << c.what;
            EXPECT_EQ(answer.value("blocked", ""), c.blocked) << c.what;
            EXPECT_EQ(failure_of([&] { updater.download_and_install(answer["rid"], ignore_); }),
                      c.blocked)
                << c.what;
            EXPECT_EQ(failure_of([&] { updater.download(answer["rid"], ignore_); }), c.blocked)
                << c.what;
        });
        EXPECT_EQ(downloads(), 0) << c.what;
        EXPECT_FALSE(fs::exists(work_ / "pkexec-args")) << c.what;
        EXPECT_TRUE(starts_.empty()) << c.what;
    }
    fs::permissions(folder_, fs::perms(0755));
    EXPECT_EQ(read_all(program_), kOld);
}

}  // namespace
}  // namespace orven::updater::testing
