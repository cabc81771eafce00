// The one-launcher claim over a lock file and a Unix socket is Linux's; the Windows claim has
// a suite of its own (windows_instance_test.cpp).
#ifndef _WIN32
#include "platform/instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "support/temp_dir.hpp"

namespace orven {
namespace {

using platform::InstanceRole;
using test::TempDir;

struct Knocks {
    std::mutex mutex;
    std::vector<std::string> ids;
    platform::ComeForward answer(bool came) {
        return [this, came](const std::string& id) {
            std::lock_guard lock(mutex);
            ids.push_back(id);
            return came;
        };
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return ids;
    }
};

platform::ComeForward never_asked() {
    return [](const std::string& id) {
        ADD_FAILURE() << "a later start was asked to come forward: " << id;
        return false;
    };
}

TEST(OneLauncher, ALaterStartHandsOverToTheFirstWithItsActivationId) {
    TempDir dir;
    const auto folder = dir.path / "claims";
    Knocks first;
    EXPECT_EQ(platform::claim_instance(folder, "k", "", first.answer(true)).role,
              InstanceRole::first);
    EXPECT_EQ(platform::claim_instance(folder, "k", "id-1", never_asked()).role,
              InstanceRole::handed_over);
    EXPECT_EQ(platform::claim_instance(folder, "k", "two\nlines", never_asked()).role,
              InstanceRole::handed_over);
    EXPECT_EQ(first.seen(), (std::vector<std::string>{"id-1", "two lines"}));
    // Another key is another launcher's (another settings folder's).
    Knocks other;
    EXPECT_EQ(platform::claim_instance(folder, "other", "", other.answer(true)).role,
              InstanceRole::first);
    EXPECT_TRUE(other.seen().empty());
    // The claim's folder is this user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(OneLauncher, FilesLeftByALauncherThatEndedDoNotHoldTheNextStart) {
    TempDir dir;
    const auto folder = dir.path / "claims";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // As a killed launcher leaves them: the lock file, and its endpoint with nobody behind it.
    { std::ofstream(folder / "k.lock") << ""; }
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string endpoint = (folder / "k.socket").string();
    std::memcpy(addr.sun_path, endpoint.c_str(), endpoint.size());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(stale);

    Knocks first;
    EXPECT_EQ(platform::claim_instance(folder, "k", "", first.answer(true)).role,
              InstanceRole::first);
    EXPECT_EQ(platform::claim_instance(folder, "k", "again", never_asked()).role,
              InstanceRole::handed_over);
    EXPECT_EQ(first.seen(), (std::vector<std::string>{"again"}));
}

TEST(OneLauncher, AFolderThatIsNotThisUsersOwnIsNotTrusted) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "real");
    std::filesystem::create_symlink(dir.path / "real", dir.path / "link");
    { std::ofstream(dir.path / "file") << "x"; }
    for (const char* name : {"link", "file"}) {
        const auto claim = platform::claim_instance(dir.path / name, "k", "", never_asked());
        EXPECT_EQ(claim.role, InstanceRole::unguarded) << name;
        EXPECT_FALSE(claim.note.empty()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "real" / "k.lock"));
}

// Reads one byte from `fd` within ten seconds.
char read_signal(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, 10000) != 1 || ::read(fd, &c, 1) != 1) return 0;
    return c;
}

// A first start in a child process of its own, once it holds the claim: each knock writes "K"
// to `signals` and is answered with `comes`. Nothing when the child could not claim.
struct FirstInChild {
    pid_t pid = -1;
    int signals = -1;  // read end
};
FirstInChild first_in_child(const std::filesystem::path& folder, bool comes) {
    int signals[2];
    if (::pipe(signals) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(signals[0]);
        const auto claim = platform::claim_instance(folder, "k", "", [&](const std::string&) {
            (void)!::write(signals[1], "K", 1);
            return comes;
        });
        (void)!::write(signals[1], claim.role == InstanceRole::first ? "F" : "?", 1);
        for (;;) ::pause();
    }
    ::close(signals[1]);
    if (child < 0 || read_signal(signals[0]) != 'F') {
        ::close(signals[0]);
        return {};
    }
    return {child, signals[0]};
}

// The first launcher is ending (it says no to the knock) and is then killed: the later start
// waits for it and runs itself, rather than ending with no window at all.
TEST(OneLauncher, ALaterStartWaitsForAnEndingFirstAndRunsOnceItIsGone) {
    TempDir dir;
    const auto folder = dir.path / "claims";
    const auto first = first_in_child(folder, false);
    ASSERT_GT(first.pid, 0);
    auto later = std::async(std::launch::async, [&] {
        return platform::claim_instance(
            folder, "k", "", [](const std::string&) { return true; }, std::chrono::seconds(30));
    });
    EXPECT_EQ(read_signal(first.signals), 'K');
    ::kill(first.pid, SIGKILL);
    ::waitpid(first.pid, nullptr, 0);
    ::close(first.signals);
    EXPECT_EQ(later.get().role, InstanceRole::first);
}

// A first start that was stopped (SIGSTOP, a debugger) takes knocks into its queue and never
// answers: the later start is told so within seconds, with the process to end, rather than end
// as if it had come forward. Once the stopped one is gone, a start runs again.
TEST(OneLauncher, AStoppedFirstStartIsUnansweredWithinSeconds) {
    TempDir dir;
    const auto folder = dir.path / "claims";
    const auto first = first_in_child(folder, true);
    ASSERT_GT(first.pid, 0);
    ::close(first.signals);
    ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
    const auto asked = std::chrono::steady_clock::now();
    const auto later = platform::claim_instance(folder, "k", "", never_asked());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(later.role, InstanceRole::unanswered) << later.note;
    EXPECT_EQ(later.holder, first.pid);
    EXPECT_NE(later.note.find("does not answer"), std::string::npos) << later.note;
    ::kill(first.pid, SIGKILL);
    ::waitpid(first.pid, nullptr, 0);
    Knocks next;
    EXPECT_EQ(platform::claim_instance(folder, "k", "", next.answer(true)).role,
              InstanceRole::first);
}

// A runtime folder deeper than a socket's path may be: the first start runs and says why nobody
// can reach it; a later start is told within seconds instead of waiting and ending silently.
TEST(OneLauncher, AFirstStartThatCannotListenSaysWhyAndALaterStartIsTold) {
    TempDir dir;
    const auto folder = dir.path / std::string(120, 'd') / "claims";
    const auto first = platform::claim_instance(folder, "k", "", never_asked());
    EXPECT_EQ(first.role, InstanceRole::first);
    EXPECT_NE(first.note.find("too long"), std::string::npos) << first.note;
    const auto asked = std::chrono::steady_clock::now();
    const auto later = platform::claim_instance(folder, "k", "", never_asked());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(later.role, InstanceRole::unanswered);
    EXPECT_NE(later.note.find("cannot be reached"), std::string::npos) << later.note;
}

}  // namespace
}  // namespace orven
#endif
