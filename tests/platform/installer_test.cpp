#include "platform/installer.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orven::platform {
namespace {

using orven::test::TempDir;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The package manager runs as root beside a launcher that has a log, sockets and a random
// source open and ignores SIGPIPE: it must inherit none of that, and its output goes to the
// file it was given (appended), not to a pipe that ends with the launcher.
TEST(RunAndWait, TheChildHasTheStandardDescriptorsOnlyDefaultSignalsAndItsOutputInTheFile) {
    TempDir dir;
    const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec, as a library might
    ASSERT_GE(leaked, 3);
    struct sigaction ignore {
    }, was{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &was);
    const auto output = dir.path / "launcher.package-manager.log";
    std::ofstream(output) << "earlier\n";
    const auto status = run_and_wait(
        {"/bin/sh", "-c",
         // The shell reads its own signal masks: while it waits for a child it blocks every
         // signal itself.
         "readlink /proc/$$/fd/*; while read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; "
         "esac; done </proc/$$/status; "
         "test \"$(ps -o sid= -p $$)\" -eq $$ && echo own session; echo to errors >&2; exit 3"},
        output);
    ::sigaction(SIGPIPE, &was, nullptr);
    ::close(leaked);
    ASSERT_EQ(status, 3);
    std::istringstream said(contents(output));
    std::vector<std::string> lines;
    for (std::string line; std::getline(said, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u) << contents(output);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"earlier", "/dev/null", output.string(), output.string()}));
    EXPECT_EQ(lines[4], "SigBlk:\t0000000000000000");
    // Signals 32 and 33 are the C library's own: its spawn always leaves them ignored, and a
    // program's C library takes them back.
    ASSERT_TRUE(lines[5].starts_with("SigIgn:\t")) << lines[5];
    EXPECT_EQ(std::stoull(lines[5].substr(8), nullptr, 16) & 0x7fffffffULL, 0u) << lines[5];
    EXPECT_EQ(lines[6], "own session");
    EXPECT_EQ(lines[7], "to errors");
}

TEST(RunAndWait, NothingWhenTheProgramCannotStartOrIsNotAPath) {
    TempDir dir;
    EXPECT_EQ(run_and_wait({(dir.path / "missing").string()}, dir.path / "out"), std::nullopt);
    EXPECT_EQ(run_and_wait({"sh", "-c", "true"}, dir.path / "out"), std::nullopt);
}

TEST(RunBounded, GivesTheOutputAndEndsAProgramThatOutstaysItsTime) {
    const auto answered =
        run_bounded({"/bin/sh", "-c", "echo 1.0.4; exit 0"}, std::chrono::seconds(30));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 0);
    EXPECT_EQ(answered->output, "1.0.4\n");
    const auto hung = run_bounded({"/bin/sleep", "60"}, std::chrono::milliseconds(200));
    ASSERT_TRUE(hung);
    EXPECT_EQ(hung->status, 128 + SIGKILL);
}

TEST(ReadRegularFile, OnlyARegularFileWithinTheSize) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "package";
    std::filesystem::create_symlink(dir.path / "file", dir.path / "link");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file(dir.path / "file", 7), "package");
    EXPECT_EQ(read_regular_file(dir.path / "file", 6), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.path / "link", 100), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.path / "fifo", 100), std::nullopt) << "never waits on a pipe";
    EXPECT_EQ(read_regular_file("/dev/zero", 100), std::nullopt);
}

}  // namespace
}  // namespace orven::platform

#endif
