// The update's road by how the copy was installed: the record beside the program, the Debian
// package through the privilege prompt and the package manager, and the copies that must not
// fetch an update they cannot apply.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/installer.hpp"
#include "platform/system.hpp"
#include "support.hpp"
#include "support/mount.hpp"
#include "support/ordinary_user.hpp"
#include "updater/package_helper.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

namespace fs = std::filesystem;

// The installed program's bytes, which tests expect to find unchanged whenever nothing may be
// installed. The literal is split because an E right after \x7F would be read as one more hex
// digit of the escape.
const std::string kOld =
    "\x7F"
    "ELF old program";

// The record file beside the program decides the kind. No record means PerUser, deb with or
// without one trailing newline means DebianPackage, and user means PerUser. Anything else means
// Other, including an empty file or one with a trailing space.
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
        // Removed first, so a case without a record does not see the previous case's file.
        fs::remove(dir.path / kInstallKindFile);
        if (c.record) write_all(dir.path / kInstallKindFile, c.record);
        const InstallKind kind = linux_install_kind(program);
        EXPECT_EQ(kind, c.kind) << (c.record ? c.record : "none");
        EXPECT_EQ(install_kind_name(kind), c.name) << (c.record ? c.record : "none");
    }
    // An empty path has no folder to hold a record, so it yields Other, not the PerUser of a
    // missing record.
    EXPECT_EQ(linux_install_kind({}), InstallKind::Other) << "no known path";
    EXPECT_EQ(install_kind_name(InstallKind::WindowsInstaller), "nsis");
    // This suite runs from its build folder, which carries no record.
    EXPECT_EQ(program_install_kind(), InstallKind::PerUser);
}

#ifndef _WIN32
// A copy inside a read-only image (an AppImage, a Flatpak, a read-only mount): whatever its
// record says, nothing could replace it, so it is the kind that updates through its channel.
TEST(InstallKind, AProgramOnAReadOnlyFileSystemIsAnotherKind) {
    // The image is a small tmpfs. Where mounting is not possible, the test is skipped and the
    // reason reported.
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
        // Each copy is checked while still writable, so the later change to Other can only come
        // from the mount turning read-only.
        EXPECT_EQ(linux_install_kind(programs.back()), c.writable) << folder;
    }
    // errno is printed when remounting read-only fails.
    ASSERT_TRUE(image.make_read_only()) << std::strerror(errno);
    for (const auto& program : programs)
        EXPECT_EQ(linux_install_kind(program), InstallKind::Other) << program;
}
#endif

// Stages a Linux install the updater may replace: the fixture's program at mode 0755, plus a work
// folder. The work folder holds shell scripts named pkexec and apt-get that log what they are
// given, and a root subfolder the privileged step works in.
class UpdateRoad : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        install_program(kOld, fs::perms(0755));
        work_ = temp_root_.path / "work";
        fs::create_directory(work_);
        fs::create_directory(work_ / "root");
        // The privilege prompt as the player accepts it: records its arguments, runs them.
        pkexec_ = prompt("");
        apt_get_ = package_manager(0);
        // The package's privileged step with this suite's key; its root-only folders go here.
        setenv("ORVEN_STEP_KEY", key_a_.pubkey_base64().c_str(), 1);
        setenv("ORVEN_STEP_WORK", (work_ / "root").c_str(), 1);
        setenv("ORVEN_STEP_MANAGER", apt_get_.c_str(), 1);
    }
    // Unsets the step's variables so no later test inherits them.
    void TearDown() override {
        for (const char* name : {"ORVEN_STEP_KEY", "ORVEN_STEP_WORK", "ORVEN_STEP_MANAGER"})
            unsetenv(name);
    }
    // The prompt: records its arguments, does `before` (with the package's path in $2), then
    // runs what it was given.
    fs::path prompt(const std::string& before) {
        // printf writes each argument on its own line into pkexec-args, and exec then runs the
        // arguments as a command. So $1 is the step program and $2 the package path, which the
        // before lines can tamper with.
        return script("pkexec", "printf '%s\\n' \"$@\" >'" + (work_ / "pkexec-args").string() +
                                    "'\n" + before + "exec \"$@\"\n");
    }
    // A package manager that keeps a copy of the package it was given and the mode of the
    // package's folder, and ends with `status`.
    fs::path package_manager(int status) {
        // Exits 2 unless called as install -y. Otherwise it copies the package ($3) to
        // installed.deb, records the package folder's octal mode with stat, and exits with status.
        // ORVEN_STEP_MANAGER names this same path, so rewriting the script with another status
        // takes effect without touching the environment.
        return script("apt-get", "[ \"$1 $2\" = 'install -y' ] || exit 2\ncp \"$3\" '" +
                                     (work_ / "installed.deb").string() +
                                     "'\nstat -c %a \"$(dirname \"$3\")\" >'" +
                                     (work_ / "folder-mode").string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    }
    // Writes a new /bin/sh script with the given body at work_/name and makes it executable with
    // mode 0755.
    fs::path script(const std::string& name, const std::string& body) {
        const fs::path path = work_ / name;
        fs::remove(path);
        write_all(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms(0755));
        return path;
    }
    // Config for the Linux road of the given kind, pointed at the fixture's program, prompt script
    // and step. Its download page is the one named in manual_.
    UpdaterConfig road(InstallKind kind) {
        auto c = config();
        c.target = "linux";
        c.install_kind = kind;
        c.program_file = program_;
        c.pkexec = pkexec_;
        c.package_helper = ORVEN_PACKAGE_STEP_STAND_IN;
        c.package_log = work_ / "launcher.package-manager.log";
        c.download_page = "http://127.0.0.1:9/download";
        return c;
    }
    // Offers 1.0.4 with the given platform entries, each serving `bytes` signed by key A.
    void offer(const std::string& bytes, const std::vector<std::string>& keys) {
        // The signature carries a trusted comment naming version 1.0.4, and the same signature
        // goes under every platform key. A test can thus choose which entries exist without
        // changing what verifies.
        signature_ = sign(key_a_, file("to-sign", bytes), SigKind::Prehashed, "version:1.0.4");
        Json platforms = Json::object();
        for (const auto& key : keys)
            platforms[key] = {{"url", peer_->url("/files/orven-launcher_1.0.4-1_amd64.deb")},
                              {"signature", signature_}};
        // The manifest answers at the path for the running version. The log is cleared so
        // downloads() and request checks count only what follows the offer.
        peer_->set_routes(
            {{"/api/update/linux/x86_64/" + running_version(),
              {{"body", Json({{"version", "1.0.4"}, {"platforms", platforms}}).dump()}}},
             {"/files/orven-launcher_1.0.4-1_amd64.deb",
              {{"body_file", file("served", bytes).string()}}}});
        peer_->clear_log();
    }
    // Counts requests under /files/, the only downloads offer serves; each boolean adds 0 or 1.
    int downloads() const {
        int n = 0;
        for (const auto& r : peer_->requests())
            n += r["path"].get<std::string>().starts_with("/files/");
        return n;
    }
    // Sorted so listings compare regardless of directory order.
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Checks every trace an install would leave. No package reached apt-get, nothing started or
    // exited, and the program's bytes are unchanged. The temporary root holds only installed and
    // work, so no update folder remains, and the step's root folder is empty.
    void expect_nothing_installed(const std::string& what) {
        EXPECT_FALSE(fs::exists(work_ / "installed.deb")) << what;
        EXPECT_TRUE(starts_.empty()) << what;
        EXPECT_EQ(exits_, 0) << what;
        EXPECT_EQ(read_all(program_), kOld) << what;
        EXPECT_EQ(listing(temp_root_.path), (std::vector<std::string>{"installed", "work"}))
            << what;
        EXPECT_EQ(listing(work_ / "root"), std::vector<std::string>{}) << what;
    }

    fs::path work_, pkexec_, apt_get_;
    std::string signature_;
    // Event sink that discards progress events.
    EventSink ignore_ = [](const Json&) {};
    // Begins with the ar archive header a Debian package starts with and is padded with 20000
    // bytes. It counts as a package while its content is arbitrary.
    const std::string deb_ =
        "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n" +
        std::string(20000, 'd');
    // The instructions every refusal on the package road ends with, naming the served package file
    // and the download page set in road().
    const std::string manual_ =
        "Чтобы обновить лаунчер вручную, скачайте пакет orven-launcher_1.0.4-1_amd64.deb со "
        "страницы http://127.0.0.1:9/download и выполните в папке, куда он сохранён: sudo apt "
        "install ./orven-launcher_1.0.4-1_amd64.deb";
};

TEST_F(UpdateRoad, APackageGoesThroughThePromptToThePackagesOwnStepAndTheProgramStartsAgain) {
    // Offered under both platform keys; the package copy must choose the -deb entry.
    offer(deb_, {"linux-x86_64", "linux-x86_64-deb"});
    Updater updater(road(InstallKind::DebianPackage));
    const Json answer = updater.check();
    ASSERT_TRUE(answer.is_object());
    EXPECT_FALSE(answer.contains("blocked"));
    EXPECT_TRUE(updater.download_and_install(answer["rid"], ignore_).is_null());

    // The prompt runs the package's step, never the package manager on a path of the user's.
    const auto args = read_all(work_ / "pkexec-args");
    // pkexec-args holds one argument per line: the step, the package path, the version and the
    // signature. The path is cut out between the first two newlines.
    const std::string prefix = std::string(ORVEN_PACKAGE_STEP_STAND_IN) + "\n";
    ASSERT_TRUE(args.starts_with(prefix)) << args;
    const fs::path package =
        args.substr(prefix.size(), args.find('\n', prefix.size()) - prefix.size());
    // The launcher saves the package under its own file name, not the one in the served url.
    EXPECT_EQ(package.filename(), "orven-launcher_1.0.4_amd64.deb");
    EXPECT_EQ(args.substr(prefix.size() + package.string().size() + 1),
              "1.0.4\n" + signature_ + "\n");
    EXPECT_EQ(read_all(work_ / "installed.deb"), deb_)
        << "the package manager got the checked bytes";
    EXPECT_EQ(read_all(work_ / "folder-mode"), "700\n") << "from a folder only its owner enters";
    EXPECT_EQ(listing(work_ / "root"), std::vector<std::string>{}) << "the step's copy is gone";
    EXPECT_FALSE(fs::exists(package.parent_path())) << "its folder is gone once it is installed";
    const std::string said = read_all(work_ / "launcher.package-manager.log");
    EXPECT_NE(said.find("[install-update] installed version 1.0.4\n"), std::string::npos) << said;
    // The launcher itself must leave the program file alone.
    EXPECT_EQ(read_all(program_), kOld) << "the program file is the package manager's to write";
    // After installing, the program is started again by its path and the running one exits once.
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(starts_[0].launch.kind, InstallerKind::Program);
    EXPECT_EQ(starts_[0].launch.program, program_);
    EXPECT_EQ(exits_, 1);
}

// What the launcher checked may be changed by any program of the player's while the prompt is
// on screen: the step installs only what it checked itself, on its own copy.
TEST_F(UpdateRoad, APackageChangedAfterTheLaunchersCheckIsNeverInstalled) {
    // Content unlike deb_, used to replace the checked package while the prompt is running.
    const std::string stranger = deb_ + "a package of another content";
    write_all(work_ / "stranger.deb", stranger);
    const std::string refused = "пакет не прошёл проверку перед установкой (";
    const struct {
        const char* what;
        std::string swap;  // shell lines run by the prompt, the package's path in $2
        std::string reason;
    } cases[] = {
        {"another file written over it",
         "cat '" + (work_ / "stranger.deb").string() + "' >\"$2\"\n",
         "The signature verification failed"},
        {"renamed over it",
         "cp '" + (work_ / "stranger.deb").string() + "' \"$2.new\" && mv \"$2.new\" \"$2\"\n",
         "The signature verification failed"},
        {"a link in its place",
         "rm \"$2\" && ln -s '" + (work_ / "stranger.deb").string() + "' \"$2\"\n",
         "cannot read the package "},
        {"gone", "rm \"$2\"\n", "cannot read the package "},
    };
    // pkexec is rewritten per case so its before lines perform that case's swap on the path in $2.
    // Every swap must give the refusal prefix plus the case's reason, end with the manual
    // instructions and leave nothing installed.
    for (const auto& c : cases) {
        pkexec_ = prompt(c.swap);
        offer(deb_, {"linux-x86_64-deb"});
        Updater updater(road(InstallKind::DebianPackage));
        const auto rid = updater.check()["rid"];
        const std::string error = failure_of([&] { updater.download_and_install(rid, ignore_); });
        EXPECT_TRUE(error.starts_with(refused + c.reason)) << c.what << ": " << error;
        EXPECT_TRUE(error.ends_with("), ничего не установлено. " + manual_))
            << c.what << ": " << error;
        expect_nothing_installed(c.what);
    }
    // The file behind the link still holds what was written, so no case wrote through it.
    EXPECT_EQ(read_all(work_ / "stranger.deb"), stranger);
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
    // Both scripts are rewritten per case. pkexec exits 126 and 127 must both give the no-rights
    // message. When the step runs and apt-get exits 100, the message must carry that code.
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
        EXPECT_EQ(listing(temp_root_.path), (std::vector<std::string>{"installed", "work"}))
            << c.what;
    }
}

// The step's own checks, on what it is handed: each refusal installs nothing and says why.
TEST_F(UpdateRoad, ThePackagesStepRefusesWhatItCannotVouchFor) {
    // Calls the step's check directly, with settings for an installed 1.0.3, work_/root and the
    // apt-get script. Each case changes one of bytes, version, signature or key from a valid set.
    const fs::path package = file("handed.deb", deb_);
    const std::string elf = kOld;
    // Signs the given bytes with key A under the given trusted comment.
    const auto signed_as = [&](const std::string& bytes, const std::string& trusted) {
        return sign(key_a_, file("to-sign-step", bytes), SigKind::Prehashed, trusted);
    };
    // The key-B case signs handed.deb while it still holds deb_, so only the signing key differs
    // from a valid case.
    const struct {
        const char* what;
        std::string bytes, version, signature, key;
    } cases[] = {
        {"no version in the trusted comment", deb_, "1.0.4",
         signed_as(deb_, "timestamp:1700000000\tfile:handed.deb"), key_a_.pubkey_base64()},
        {"signed as another version", deb_, "1.0.4", signed_as(deb_, "version:1.0.5"),
         key_a_.pubkey_base64()},
        {"the installed version", deb_, "1.0.3", signed_as(deb_, "version:1.0.3"),
         key_a_.pubkey_base64()},
        {"an older version", deb_, "1.0.2", signed_as(deb_, "version:1.0.2"),
         key_a_.pubkey_base64()},
        {"another key", deb_, "1.0.4", sign(key_b_, package, SigKind::Prehashed, "version:1.0.4"),
         key_a_.pubkey_base64()},
        {"not a package", elf, "1.0.4", signed_as(elf, "version:1.0.4"), key_a_.pubkey_base64()},
        {"no key built in", deb_, "1.0.4", signed_as(deb_, "version:1.0.4"), ""},
    };
    for (const auto& c : cases) {
        write_all(package, c.bytes);
        HelperSettings settings;
        settings.pubkey = c.key;
        settings.installed_version = "1.0.3";
        settings.work_parent = work_ / "root";
        settings.package_manager = apt_get_;
        // Every case must return kHelperRefused, with nothing copied to installed.deb and the root
        // folder left empty.
        EXPECT_EQ(install_checked_package({package, c.version, c.signature}, settings),
                  kHelperRefused)
            << c.what;
        EXPECT_FALSE(fs::exists(work_ / "installed.deb")) << c.what;
        EXPECT_EQ(listing(work_ / "root"), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(UpdateRoad, APackageCopyTakesOnlyAPackage) {
    // Only the program file offered: nothing for this copy, nothing fetched.
    offer(kOld, {"linux-x86_64"});
    Updater updater(road(InstallKind::DebianPackage));
    // Only the program entry is offered, so check throws for the missing linux-x86_64-deb entry
    // before anything is fetched.
    EXPECT_EQ(failure_of([&] { updater.check(); }),
              "the platform `linux-x86_64-deb` was not found on the response `platforms` object");
    // A manifest of one top-level file offers a program: nothing either.
    peer_->set_routes({{"/api/update/linux/x86_64/" + running_version(),
                        {{"body", Json({{"version", "1.0.4"},
                                        {"url", peer_->url("/files/orven-launcher")},
                                        {"signature", "c2ln"}})
                                      .dump()}}}});
    // With a flat manifest of one url and one signature, a package copy's check returns null
    // instead of an update.
    EXPECT_TRUE(updater.check().is_null());
    // A program file under the package's key is refused once it is checked.
    offer(kOld, {"linux-x86_64-deb"});
    // Program bytes under the -deb key are downloaded and checked, then refused by format before
    // the prompt ever runs.
    const auto rid = updater.check()["rid"];
    EXPECT_EQ(failure_of([&] { updater.download_and_install(rid, ignore_); }),
              "invalid updater binary format: a package update must be a Debian package (.deb)");
    EXPECT_FALSE(fs::exists(work_ / "pkexec-args"));
    EXPECT_EQ(read_all(program_), kOld);
    EXPECT_TRUE(starts_.empty());
}

TEST_F(UpdateRoad, ACopyThatCannotTakeTheUpdateIsToldWhyAndFetchesNothing) {
    // The program's folder becomes read-only, even to its owner, so the per-user case cannot write
    // it; the mode is restored at the end.
    fs::permissions(folder_, fs::perms(0555));
    const struct {
        const char* what;
        InstallKind kind;
        bool pkexec, step;
        std::string blocked;
    } cases[] = {
        {"a package without pkexec", InstallKind::DebianPackage, false, true,
         "Обновление ставится с правами администратора, а программы pkexec, которая их "
         "запрашивает, в системе нет. " +
             manual_},
        {"a package without its update step", InstallKind::DebianPackage, true, false,
         "Обновление ставится программой установки из пакета лаунчера, а её в системе нет "
         "(пакет повреждён?). " +
             manual_},
        {"a per-user copy in a folder this user cannot write", InstallKind::PerUser, true, true,
         "Обновление нельзя установить: у этого пользователя нет права записи в папку " +
             folder_.string() +
             ", где лежит лаунчер. Запустите лаунчер от имени владельца этой папки или "
             "установите новую версию заново."},
        {"another kind", InstallKind::Other, true, true,
         "Эту копию лаунчера обновляет то, через что она установлена (пакет, Flatpak или "
         "AppImage): обновите её там."},
    };
    for (const auto& c : cases) {
        // Package copies are offered deb_, the others kOld, under both keys.
        offer(c.kind == InstallKind::DebianPackage ? deb_ : kOld,
              {"linux-x86_64", "linux-x86_64-deb"});
        auto cfg = road(c.kind);
        // Clearing pkexec or package_helper makes that program absent for the case.
        if (!c.pkexec) cfg.pkexec.clear();
        if (!c.step) cfg.package_helper.clear();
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
        // Nothing fetched, no prompt run and no start: the refusal comes before any download.
        EXPECT_EQ(downloads(), 0) << c.what;
        EXPECT_FALSE(fs::exists(work_ / "pkexec-args")) << c.what;
        EXPECT_TRUE(starts_.empty()) << c.what;
    }
    fs::permissions(folder_, fs::perms(0755));
    EXPECT_EQ(read_all(program_), kOld);
}

// The command the player is told to run names the program's own values only: a download page
// that is not a plain address is left out.
TEST_F(UpdateRoad, TheCommandByHandIsMadeOfTheProgramsOwnValues) {
    auto cfg = road(InstallKind::DebianPackage);
    cfg.pkexec.clear();
    // With pkexec cleared, every check is blocked and its answer carries the instructions. An
    // empty page, one with a semicolon and a javascript: address must all give the wording without
    // a page address.
    for (const char* page : {"", "http://127.0.0.1:9/down;load", "javascript:alert(1)"}) {
        cfg.download_page = page;
        offer(deb_, {"linux-x86_64-deb"});
        Updater updater(cfg);
        EXPECT_EQ(updater.check().value("blocked", ""),
                  "Обновление ставится с правами администратора, а программы pkexec, которая их "
                  "запрашивает, в системе нет. Чтобы обновить лаунчер вручную, скачайте пакет "
                  "orven-launcher_1.0.4-1_amd64.deb со страницы проекта и выполните в папке, "
                  "куда он сохранён: sudo apt install ./orven-launcher_1.0.4-1_amd64.deb")
            << page;
    }
}

#ifndef _WIN32
// A pkexec or package manager that is not root's alone would run as root whatever the player's
// other programs put there.
TEST(RootOwnedProgram, OnlyAbsolutePathFoldersAndRootsOwnFilesCount) {
    // Root is needed so the created files belong to root, and so the checks can cover files of
    // another user.
    if (!platform::running_as_root()) GTEST_SKIP() << "needs files of root's and of another user";
    TempDir dir;
    // Writes folder/pkexec with the given mode and only then sets the folder's mode, so a
    // restrictive folder mode cannot stop the write.
    const auto program = [&](const fs::path& folder, fs::perms folder_mode, fs::perms mode) {
        fs::create_directories(folder);
        write_all(folder / "pkexec", "#!/bin/sh\n");
        fs::permissions(folder / "pkexec", mode);
        fs::permissions(folder, folder_mode);
        return folder / "pkexec";
    };
    const auto rwx = fs::perms(0755);
    // Copies of pkexec in cwd and cwd/bin tempt the relative PATH entries . and bin.
    program(dir.path / "cwd", rwx, rwx);
    program(dir.path / "cwd" / "bin", rwx, rwx);
    const auto shared = program(dir.path / "shared", fs::perms(0777), rwx);
    const auto group = program(dir.path / "group", rwx, fs::perms(0775));
    const auto sticky = program(dir.path / "sticky", fs::perms(01777), rwx);
    const auto trusted = program(dir.path / "trusted", rwx, rwx);
    // A world-writable folder or a group-writable file disqualifies the program. A sticky
    // world-writable folder does not, and a plain root-owned one qualifies.
    EXPECT_EQ(platform::root_owned_program(shared), std::nullopt) << "a folder anyone may change";
    EXPECT_EQ(platform::root_owned_program(group), std::nullopt) << "a file its group may change";
    EXPECT_EQ(platform::root_owned_program(sticky), sticky) << "a sticky folder keeps root's file";
    EXPECT_EQ(platform::root_owned_program(trusted), trusted);

    const fs::path cwd = fs::current_path();
    // cwd and PATH are saved and restored before the checks, so later tests run in the original
    // environment.
    const std::string path = getenv("PATH");
    fs::current_path(dir.path / "cwd");
    // The empty entry between colons is relative too. The search must pass over ., bin, the empty
    // entry, shared and group, and settle on trusted.
    setenv("PATH",
           (".:bin::" + shared.parent_path().string() + ":" + group.parent_path().string() + ":" +
            trusted.parent_path().string())
               .c_str(),
           1);
    const auto found = platform::find_root_owned_program("pkexec");
    // Only relative entries and the shared folder remain, so nothing qualifies.
    setenv("PATH", (".:bin:" + shared.parent_path().string()).c_str(), 1);
    const auto none = platform::find_root_owned_program("pkexec");
    setenv("PATH", path.c_str(), 1);
    fs::current_path(cwd);
    EXPECT_EQ(found, trusted) << "relative entries and folders others may change are passed over";
    EXPECT_EQ(none, std::nullopt);
}
#endif

}  // namespace
}  // namespace orven::updater::testing
