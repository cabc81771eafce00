/*
 * Checks the pure parts of the Discord IPC protocol without any socket: the frame header layout,
 * the serialisation of the request JSON, the players text, the start timestamp and the nonces.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "community/presence.hpp"
#include "discord_uuid.hpp"

namespace orven {
namespace {

using testing::is_v4_uuid;

constexpr const char* kDetails = "Играет на лучшем сервере ОРВЕН";

TEST(DiscordFrames, HeaderIsOpcodeThenLengthLittleEndian) {
    // The header is 8 bytes: the opcode, then the length, each as a 32-bit little-endian value. So
    // 0x01020304 goes out as 04 03 02 01.
    const auto header = frame_header(1, 0x01020304);
    EXPECT_EQ(std::string(header.data(), 8), std::string("\x01\x00\x00\x00\x04\x03\x02\x01", 8));
    // 4000000000 is above the signed 32-bit range, so the round trip shows the length is kept
    // unsigned.
    const auto back = read_frame_header(frame_header(0, 4000000000u));
    EXPECT_EQ(back.opcode, 0u);
    EXPECT_EQ(back.length, 4000000000u);
}

TEST(DiscordFrames, RequestsAreCompactUtf8WithKeysInByteOrder) {
    // Pins the UTF-8 byte length of the Cyrillic text, so a wrong source encoding fails here
    // first.
    EXPECT_EQ(std::string(kDetails).size(), 56u);
    EXPECT_EQ(
        discord_payload(activity_request(presence_activity(5, 60, 1700000000), 4242, "n")),
        R"({"args":{"activity":{"assets":{"large_image":"orven_logo","large_text":"ОРВЕН - DayZ Livonia"},)"
        R"("details":"Играет на лучшем сервере ОРВЕН","state":"Игроков: 5/60","timestamps":{"start":1700000000}},)"
        R"("pid":4242},"cmd":"SET_ACTIVITY","nonce":"n"})");
    // Clearing sends an explicit null activity rather than leaving the key out.
    EXPECT_EQ(discord_payload(activity_request(nullptr, 7, "m")),
              R"({"args":{"activity":null,"pid":7},"cmd":"SET_ACTIVITY","nonce":"m"})");
}

TEST(DiscordPresenceText, CountsGoOutAsGiven) {
    EXPECT_EQ(presence_state_text(0, 60), "Игроков: 0/60");
    EXPECT_EQ(presence_state_text(5, 60), "Игроков: 5/60");
    // Nothing is clamped: a count above the maximum, or a maximum of zero, is printed as given.
    EXPECT_EQ(presence_state_text(4294967295u, 0), "Игроков: 4294967295/0");
}

TEST(DiscordPresenceClock, StartIsWholeUnixSecondsAndZeroBefore1970) {
    using std::chrono::system_clock;
    // 90 999 ms gives 90, so the value is truncated, not rounded. A time before 1970 gives 0
    // rather than wrapping around.
    EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::milliseconds(90'999))), 90u);
    EXPECT_EQ(unix_seconds(system_clock::time_point(std::chrono::seconds(-3600))), 0u);
}

TEST(DiscordNonce, EveryNonceIsAFreshVersion4Uuid) {
    std::set<std::string> seen;
    // 200 draws must all be valid version-4 UUIDs, and the set must end up holding 200 distinct
    // values.
    for (int i = 0; i < 200; ++i) {
        const std::string nonce = random_uuid_v4();
        EXPECT_TRUE(is_v4_uuid(nonce)) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace orven
