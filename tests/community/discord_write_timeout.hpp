#pragma once
// The write limit on both systems: with a Discord that answered the handshake and then stopped
// reading, requests go out until its buffer is full; the one that finds it full waits the 5 s
// limit, fails, and the connection is dropped from the slot.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "community/presence.hpp"

namespace orven::testing {

inline void expect_dropped_by_write_timeout(DiscordClientSlot& slot) {
    ::testing::internal::CaptureStdout();
    const bool connected = discord_available(slot);
    std::chrono::steady_clock::duration last{};
    bool set = connected;
    for (int i = 0; i < 100000 && set; ++i) {
        const auto start = std::chrono::steady_clock::now();
        set = set_discord_presence(slot, 1, 60);
        last = std::chrono::steady_clock::now() - start;
    }
    const bool available = discord_available(slot);
    const bool later = set_discord_presence(slot, 2, 60);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connected) << out;
    EXPECT_FALSE(set);
    EXPECT_GE(last, std::chrono::milliseconds(4900));
    EXPECT_LT(last, std::chrono::seconds(8));
    EXPECT_NE(out.find("[Discord] Failed to set presence: write timed out\n"
                       "[Discord] Connection dropped\n"
                       "[Discord] Client not available\n"),
              std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_FALSE(available);
    EXPECT_FALSE(later);
}

}  // namespace orven::testing
