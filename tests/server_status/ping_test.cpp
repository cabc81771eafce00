// Both pings over the real system: A2S probes to the stand-in, and the ping command (a fake one
// first on PATH for the Windows output forms, the real one for loopback).

#ifndef _WIN32

#include "server_status/ping.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "peer.hpp"
#include "server_status/records.hpp"

namespace orven {
namespace {

using namespace std::chrono_literals;
using test::A2sPeer;
using test::captured_stdout;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests udp_ping against an A2S peer whose info replies are delayed, dropped or malformed by
// scenario faults. Tests system_ping through a shell script placed first on PATH, which records
// its arguments and prints canned output, and runs the real ping once on loopback. probe runs one
// udp_ping with the kQuick timeouts and captures standard output, so tests can match the
// per-attempt log lines. Timing checks leave room for a slow machine, and checks that need fast
// replies run only when the replies were fast.
const PingTimeouts kQuick{1000ms, 500ms, 10ms};

std::optional<std::uint32_t> probe(std::uint16_t port, std::string* log = nullptr) {
    std::optional<std::uint32_t> out;
    const std::string text = captured_stdout([&] { out = udp_ping("127.0.0.1", port, kQuick); });
    if (log) *log = text;
    return out;
}

// Every info reply is held back by the given number of milliseconds.
Json delayed(int ms) {
    return {{"faults", {{"info", {{"delay_ms", ms}}}}}};
}

TEST(UdpPing, TwoFastRepliesEndTheProbesAtOnce) {
    A2sPeer peer(delayed(30));
    std::string log;
    const auto best = probe(peer.port(), &log);
    ASSERT_TRUE(best);
    EXPECT_GE(*best, 20u);  // 30 ms less 10
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 1: "));
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 2: "));
    // The first request datagram is compared byte for byte as hex.
    EXPECT_EQ(peer.requests("info")[0]["hex"],
              "ffffffff54536f7572636520456e67696e6520517565727900");
    // A loaded machine may make a reply slower than that, or late past the wait.
    if (*best <= 99 && log.find("timeout") == std::string::npos) {
        EXPECT_THAT(log, Not(HasSubstr("[Ping] Attempt 3")));
        EXPECT_THAT(log, HasSubstr("[Ping] Best result: " + std::to_string(*best) +
                                   "ms after 2 successful attempts\n"));
        EXPECT_EQ(peer.requests("info").size(), 2u);
    }
}

// At 150 ms per reply, probing never stops early: all five requests are sent and each one
// succeeds.
TEST(UdpPing, SlowRepliesTakeAllFiveAttempts) {
    A2sPeer peer(delayed(150));
    std::string log;
    const auto best = probe(peer.port(), &log);
    ASSERT_TRUE(best);
    EXPECT_GE(*best, 140u);
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 5: "));
    EXPECT_THAT(log, HasSubstr("ms after 5 successful attempts\n"));
    EXPECT_EQ(peer.requests("info").size(), 5u);
}

// A challenge reply counts as a success, so two info requests suffice. A bare four-byte datagram
// counts as a timeout on all five attempts, and the result is empty.
TEST(UdpPing, AChallengeCountsAsAReplyAndAFourByteDatagramAsATimeout) {
    A2sPeer challenging(Json{{"challenge", true}});
    EXPECT_TRUE(probe(challenging.port()));
    EXPECT_EQ(challenging.requests("info").size(), 2u);  // never re-sent with the challenge

    A2sPeer short_reply(Json{{"faults", {{"info", {{"raw", "ffffffff"}}}}}});
    std::string log;
    EXPECT_FALSE(probe(short_reply.port(), &log));
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 1: timeout\n"));
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 5: timeout\n"));
    EXPECT_THAT(log, HasSubstr("[Ping] All attempts failed\n"));
}

// The peer answers the first request and then stays silent; that one success is enough for a
// result.
TEST(UdpPing, OneReplyAmongTimeoutsIsTheResult) {
    A2sPeer peer(Json{{"faults", {{"info", {{"silent_after", 1}, {"delay_ms", 15}}}}}});
    std::string log;
    const auto best = probe(peer.port(), &log);
    ASSERT_TRUE(best);
    EXPECT_THAT(log, HasSubstr("[Ping] Attempt 2: timeout\n"));
    EXPECT_THAT(log, HasSubstr("ms after 1 successful attempts\n"));
}

TEST(UdpPing, NothingListeningFailsEveryAttempt) {
    std::string log;
    EXPECT_FALSE(probe(test::closed_port(), &log));
    for (int n = 1; n <= 5; ++n)
        EXPECT_THAT(log, HasSubstr("[Ping] Attempt " + std::to_string(n) + ": timeout\n"));
    EXPECT_THAT(log, HasSubstr("[Ping] All attempts failed\n"));
}

// A ping program of our own first on PATH, printing a canned output and recording its argv.
class FakePing : public ::testing::Test {
  protected:
    // The script writes each argument on its own line to args and then prints the output file.
    void SetUp() override {
        dir_ = test::make_temp_dir("fake-ping");
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        const auto script = dir_ / "ping";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / "args").string()
                              << "'\ncat '" << (dir_ / "output").string() << "'\n";
        ::chmod(script.c_str(), 0755);
        // Prepended, so a lookup of ping by PATH finds the script before the system's ping.
        test::set_env("PATH", dir_.string() + ":" + old_path_);
    }
    void TearDown() override {
        test::set_env("PATH", old_path_);
        std::filesystem::remove_all(dir_);
    }
    void output(const std::string& text) {
        std::ofstream(dir_ / "output", std::ios::binary) << text;
    }
    std::vector<std::string> args() const {
        std::ifstream in(dir_ / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The args file only exists once the script has run.
    bool ran() const { return std::filesystem::exists(dir_ / "args"); }

    std::filesystem::path dir_;
    std::string old_path_;
};

TEST_F(FakePing, ReadsWindowsOutputInEnglishAndRussian) {
    output("Reply from 10.1.2.3: bytes=32 time=23ms TTL=57\r\n");
    EXPECT_EQ(system_ping("10.1.2.3"), 23u);
    // One probe with a wait of 2; the "--" keeps the host from being read as an option.
    EXPECT_THAT(args(), ElementsAre("-c", "1", "-W", "2", "--", "10.1.2.3"));
    output("Ответ от 10.1.2.3: число байт=32 время=23мс TTL=57\r\n");
    EXPECT_EQ(system_ping("10.1.2.3"), 23u);
    // A reply under a millisecond came: 0, never the 999 of no reply.
    output("Ответ от 10.1.2.3: число байт=32 время<1мс TTL=128\r\n");
    EXPECT_EQ(system_ping("10.1.2.3"), 0u);
}

// A host starting with '-' is refused before any process starts, so args never appears.
TEST_F(FakePing, AHostLikeAnOptionIsNeverPassed) {
    output("time=5ms\n");
    EXPECT_EQ(system_ping("-w9999"), PING_UNKNOWN_MS);
    EXPECT_FALSE(ran());
}

TEST_F(FakePing, NoReplyLineOrAMissingCommandIs999) {
    output("");  // what ping prints on standard output for a host that does not resolve
    EXPECT_EQ(system_ping("unknown-host"), PING_UNKNOWN_MS);
    // PATH now names only a directory that does not exist, so no ping command can be found.
    test::set_env("PATH", dir_.string() + "/nowhere");
    EXPECT_EQ(system_ping("127.0.0.1"), PING_UNKNOWN_MS);
}

// Needs a working ping on the machine running the test.
TEST(SystemPing, TheRealPingOfLoopbackAnswers) {
    EXPECT_LT(system_ping("127.0.0.1"), PING_UNKNOWN_MS);
}

}  // namespace
}  // namespace orven

#endif
