/*
 * Checks the FTP client's text parsing without any network. It covers where a reply ends, the port
 * in a passive-mode reply, the host and port in an account address, and the check on Steam IDs
 * that name profile files.
 */
#include "community/ftp_client.hpp"

#include <gtest/gtest.h>

#include "community/shop_delivery.hpp"

namespace orven {
namespace {

// Fails the test if a reply came back before the last line, so a returned reply means it ended
// exactly at that line.
std::optional<FtpReply> feed_all(const std::vector<std::string>& lines) {
    FtpReplyParser parser;
    std::optional<FtpReply> reply;
    for (const auto& line : lines) {
        EXPECT_FALSE(reply.has_value()) << "reply ended before: " << line;
        reply = parser.feed(line);
    }
    return reply;
}

TEST(FtpReplies, OneLineAndMultiLineRepliesEndWhereFtpSays) {
    const struct {
        std::vector<std::string> lines;
        int code;
        std::size_t count;
    } cases[] = {
        {{"220 ready"}, 220, 1},
        {{"230"}, 230, 1},
        {{"220-Welcome", "220 ready"}, 220, 2},
        // Inner lines may look like other replies or start with the code and a dash.
        {{"211-Status", "331 not the end", "211-still going", " 211 indented", "211 End"}, 211, 5},
        {{"220-", "220 "}, 220, 2},
    };
    // A multi-line reply ends only on a line that starts with its own code and a space. The
    // other-code, dashed and indented lines in between don't end it, and summary() is that closing
    // line.
    for (const auto& c : cases) {
        const auto reply = feed_all(c.lines);
        ASSERT_TRUE(reply.has_value()) << c.lines.front();
        EXPECT_EQ(reply->code, c.code);
        EXPECT_EQ(reply->lines.size(), c.count);
        EXPECT_EQ(reply->summary(), c.lines.back());
    }
    // A line with a different code does not close an open 220- reply.
    FtpReplyParser open;
    EXPECT_FALSE(open.feed("220-first").has_value());
    EXPECT_FALSE(open.feed("221 another code").has_value());
}

TEST(FtpReplies, ALineThatCannotStartAReplyIsAnError) {
    // A reply line must begin with exactly three digits followed by a space, a dash or nothing at
    // all.
    for (const char* line : {"", "22 short", "abc text", "2200 four digits", "220x"}) {
        FtpReplyParser parser;
        EXPECT_THROW(parser.feed(line), FtpError) << line;
    }
}

TEST(FtpPassive, PortComesFromTheLastTwoOfSixNumbers) {
    const struct {
        const char* reply;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).", 195 * 256 + 80},
        {"227 Entering Passive Mode 10,1,2,3,4,5", 4 * 256 + 5},
        {"227 =127,0,0,1,0,21", 21},
        {"227 Entering Passive Mode (127,0,0,1,256,1)", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,4)", std::nullopt},
        {"227 nothing here", std::nullopt},
    };
    // The port is the fifth number times 256 plus the sixth, e.g. 195 * 256 + 80 = 50000.
    // Parentheses are optional, while a number above 255 or fewer than six numbers give no port.
    for (const auto& c : cases) EXPECT_EQ(pasv_port(c.reply), c.port) << c.reply;
}

TEST(FtpAddress, HostAndPortAreSplitAtTheLastColon) {
    const struct {
        const char* text;
        const char* host;
        std::uint16_t port;
    } good[] = {{"127.0.0.1:21", "127.0.0.1", 21},
                {"ftp.example.test:2121", "ftp.example.test", 2121},
                {"[::1]:21", "::1", 21}};
    for (const auto& c : good) {
        const auto hp = parse_host_port(c.text);
        ASSERT_TRUE(hp.has_value()) << c.text;
        EXPECT_EQ(hp->host, c.host);
        EXPECT_EQ(hp->port, c.port);
    }
    // Refused: no port, no host, port 0 or above 65535, characters after the port, and IPv6
    // without brackets or without the colon after them.
    for (const char* bad :
         {"", "host", "host:", ":21", "host:0", "host:65536", "host:21x", "::1:21", "[::1]21"}) {
        EXPECT_FALSE(parse_host_port(bad).has_value()) << bad;
    }
}

TEST(SteamIdCheck, OnlyDecimalDigitsThatFit64Bits) {
    for (const char* good : {"76561198000000001", "0", "18446744073709551615", "007"}) {
        EXPECT_TRUE(is_steam_id(good)) << good;
    }
    // Leading zeros are accepted and 18446744073709551615 is the largest value. Signs, spaces, a
    // newline, path or extension characters, non-ASCII bytes, hex and exponent forms are refused.
    for (const char* bad : {"", "18446744073709551616", "7656/../1", "1.json", " 1", "1 ", "+1",
                            "-1", "76561198000000001\n", "\xEF\xBC\x91", "0x10", "1e5"}) {
        EXPECT_FALSE(is_steam_id(bad)) << bad;
    }
}

}  // namespace
}  // namespace orven
