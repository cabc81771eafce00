/*
 * Slow POSIX-only tests of how the presence client treats a peer that misbehaves. Each test points
 * XDG_RUNTIME_DIR at a temporary folder holding a DiscordPeer, one that never answers or one that
 * stops reading. It then checks either that connecting gives up with no client and a log line, or
 * that the write timeout drops the slot.
 */
#include <gtest/gtest.h>

#ifndef _WIN32  // the stand-in listens on a Unix socket

#include "community/presence.hpp"
#include "discord_peer.hpp"
#include "discord_write_timeout.hpp"

namespace orven {
namespace {

TEST(DiscordIpcSlow, ASilentPeerIsGivenUpAfterFiveSeconds) {
    testing::TempDir dir;
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str().c_str());
    testing::DiscordPeer silent(dir, 0, "silent");
    ::testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    const auto client = init_discord();
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(client.has_value());
    // Bounds of 4.9 to 8 seconds bracket the five-second limit with some slack.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_NE(out.find("[Discord] Failed to connect (Discord may not be running)"),
              std::string::npos);
}

TEST(DiscordIpcSlow, APeerThatStopsReadingIsDroppedAfterFiveSeconds) {
    testing::TempDir dir;
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str().c_str());
    testing::DiscordPeer deaf(dir, 0, "deaf");
    DiscordClientSlot slot(init_discord);
    testing::expect_dropped_by_write_timeout(slot);
}

}  // namespace
}  // namespace orven

#endif
