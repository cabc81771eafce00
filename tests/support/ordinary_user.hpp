#pragma once
// Runs a test's body as an ordinary user. Root may write and remove anything, so a body that
// checks what the system refuses must not run as root, and CI runs the suites as root: there
// the body runs in a forked child that owns the test's scratch folder and has dropped to
// nobody's ids. The child's failures are reported by the child (GoogleTest prints them as they
// happen) and fail the test through its exit status. On Windows the body runs as it is.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orven::test {

template <typename Body>
void as_ordinary_user([[maybe_unused]] const std::filesystem::path& scratch, Body&& body) {
#ifdef _WIN32
    body();
#else
    constexpr uid_t kOrdinaryId = 65534;  // nobody / nogroup
    if (::geteuid() != 0) {
        body();
        return;
    }
    // The child owns the scratch folder and what is in it (the folders above it, the system's
    // temporary folder, let anyone through).
    std::error_code ec;
    ASSERT_EQ(::chown(scratch.c_str(), kOrdinaryId, kOrdinaryId), 0) << scratch;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch, ec)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kOrdinaryId, kOrdinaryId), 0) << entry.path();
    }
    ASSERT_FALSE(ec) << ec.message();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kOrdinaryId) == 0 &&
                             ::setuid(kOrdinaryId) == 0 && ::geteuid() == kOrdinaryId;
        if (!dropped) {
            std::fputs("cannot become an ordinary user\n", stderr);
            ::_exit(2);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the body failed as an ordinary user (see above)";
#endif
}

}  // namespace orven::test
