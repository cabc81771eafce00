// Reading the round-trip time from the ping command's output, in its Windows and Linux forms.

#include <gtest/gtest.h>

#include "server_status/ping.hpp"
#include "server_status/records.hpp"

namespace orven {
namespace {

constexpr const char* kWindowsEnglish =
    "\r\nPinging 127.0.0.1 with 32 bytes of data:\r\n"
    "Reply from 127.0.0.1: bytes=32 time=23ms TTL=128\r\n\r\n"
    "Ping statistics for 127.0.0.1:\r\n"
    "    Packets: Sent = 1, Received = 1, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n"
    "    Minimum = 23ms, Maximum = 23ms, Average = 23ms\r\n";

constexpr const char* kWindowsRussian =
    "\r\nОбмен пакетами с 10.0.0.5 по с 32 байтами данных:\r\n"
    "Ответ от 10.0.0.5: число байт=32 время=47мс TTL=57\r\n\r\n"
    "Статистика Ping для 10.0.0.5:\r\n"
    "    Пакетов: отправлено = 1, получено = 1, потеряно = 0\r\n";

constexpr const char* kWindowsUnderOneMs =
    "Reply from 127.0.0.1: bytes=32 time<1ms TTL=128\r\n"
    "    Minimum = 0ms, Maximum = 0ms, Average = 0ms\r\n";

// `ping -n 1` on a player's own network, as Windows writes it in three languages.
constexpr const char* kUnderOneMs[] = {
    "\r\nPinging 192.168.1.20 with 32 bytes of data:\r\n"
    "Reply from 192.168.1.20: bytes=32 time<1ms TTL=128\r\n\r\n"
    "Ping statistics for 192.168.1.20:\r\n"
    "    Packets: Sent = 1, Received = 1, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n"
    "    Minimum = 0ms, Maximum = 0ms, Average = 0ms\r\n",
    "\r\nОбмен пакетами с 192.168.1.20 по с 32 байтами данных:\r\n"
    "Ответ от 192.168.1.20: число байт=32 время<1мс TTL=64\r\n\r\n"
    "Статистика Ping для 192.168.1.20:\r\n"
    "    Пакетов: отправлено = 1, получено = 1, потеряно = 0\r\n"
    "    (0% потерь)\r\n",
    "\r\n正在 Ping 192.168.1.20 具有 32 字节的数据:\r\n"
    "来自 192.168.1.20 的回复: 字节=32 时间<1ms TTL=128\r\n\r\n"
    "192.168.1.20 的 Ping 统计信息:\r\n"
    "    数据包: 已发送 = 1，已接收 = 1，丢失 = 0 (0% 丢失)，\r\n"
    "往返行程的估计时间(以毫秒为单位):\r\n"
    "    最短 = 0ms，最长 = 0ms，平均 = 0ms\r\n",
    // The same with traditional characters, a blank before the sign, and another sign.
    "來自 192.168.1.20 的回覆: 位元組=32 時間<1ms TTL=128\r\n",
    "192.168.1.20 からの応答: バイト数 =32 時間 <1ms TTL=128\r\n",
    "Antwort von 192.168.1.20: Bytes=32 Zeit‹1ms TTL=128\r\n",
};

TEST(PingOutput, AReplyUnderOneMillisecondIsZeroInEveryLanguage) {
    for (const char* output : kUnderOneMs) EXPECT_EQ(ping_time_from_output(output), 0u) << output;
    // Only a lone 1 before the unit: other numbers after the sign are no reply time.
    for (const char* output : {"time<10ms", "time<1.5ms", "time<12", "time<", "time<2ms"}) {
        EXPECT_EQ(ping_time_from_output(output), PING_UNKNOWN_MS) << output;
    }
    // The first token that gives a time wins, whichever form it has.
    EXPECT_EQ(ping_time_from_output("time<1ms time=5ms"), 0u);
    EXPECT_EQ(ping_time_from_output("time=5ms time<1ms"), 5u);
}

constexpr const char* kWindowsTimedOut =
    "Pinging 10.0.0.9 with 32 bytes of data:\r\nRequest timed out.\r\n";

constexpr const char* kLinux =
    "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=31.7 ms\n\n"
    "--- 127.0.0.1 ping statistics ---\n"
    "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n";

TEST(PingOutput, GivesTheTimeAfterTimeOrVremyaAndOtherwise999) {
    const struct {
        const char* output;
        std::uint32_t ms;
    } cases[] = {
        {kWindowsEnglish, 23},
        {kWindowsRussian, 47},
        {kLinux, 31},
        {kWindowsUnderOneMs, 0},
        {kWindowsTimedOut, PING_UNKNOWN_MS},
        {"", PING_UNKNOWN_MS},
        {"time=ms", PING_UNKNOWN_MS},
        {"time=4294967295ms", 4294967295u},
        {"time=4294967296ms", PING_UNKNOWN_MS},
        {"time=0000000000007ms", 7},
        // Numeric in Unicode but not decimal ASCII: that token fails, the next one serves.
        {"time=²3ms time=5ms", 5},
        {"время=٣ms", PING_UNKNOWN_MS},
        // Any Unicode white space separates tokens.
        {"bytes=32\u00A0time=12ms\u3000TTL=1", 12},
        {"xtime=9", 9},
    };
    for (const auto& c : cases) EXPECT_EQ(ping_time_from_output(c.output), c.ms) << c.output;
}

TEST(PingOutput, InvalidUtf8IsReplacedNotFatal) {
    EXPECT_EQ(ping_time_from_output("\xFF\xFE time=8ms \x80"), 8u);
}

TEST(PingDigits, TakeTheFirstRunOfNumericCharacters) {
    const struct {
        const char* token;
        const char* digits;
    } cases[] = {
        {"time=23ms", "23"}, {"время=47мс", "47"}, {"time<1ms", "1"},
        {"a1b2", "1"},       {"time=", ""},        {"", ""},
        {"x²³y", "²³"},      {"=½", "½"},          {"time=٤٥ms", "٤٥"},
        {"10.5", "10"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_ping_digits(c.token), c.digits) << c.token;
}

}  // namespace
}  // namespace orven
