// The A2S exchange through Winsock, against the Python stand-in that a ctest fixture keeps
// running on 127.0.0.1 and whose port it writes to ORVEN_A2S_PORT_FILE.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "server_status/a2s.hpp"

namespace orven {
namespace {

std::uint16_t stand_in_port() {
    const char* file = std::getenv("ORVEN_A2S_PORT_FILE");
    if (!file) return 0;
    std::ifstream in(file);
    std::string word;
    unsigned port = 0;
    in >> word >> port;
    return word == "PORT" ? static_cast<std::uint16_t>(port) : 0;
}

// A UDP socket bound to a free loopback port; the port, or 0.
struct BoundSocket {
    SOCKET sock = INVALID_SOCKET;
    std::uint16_t port = 0;
    bool started = false;
    BoundSocket() {
        WSADATA data;
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!started) return;
        sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof at;
        if (sock == INVALID_SOCKET || ::bind(sock, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::getsockname(sock, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            return;
        }
        port = ntohs(at.sin_port);
    }
    ~BoundSocket() {
        if (sock != INVALID_SOCKET) ::closesocket(sock);
        if (started) ::WSACleanup();
    }
};

TEST(WinsockA2s, InformationAndPlayerCountComeFromTheLoopbackServer) {
    const auto port = stand_in_port();
    ASSERT_NE(port, 0) << "the a2s fixture did not announce a port";

    const auto status = query_a2s_info("127.0.0.1", port);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->online);
    EXPECT_EQ(status->name, "ORVEN loopback");
    EXPECT_EQ(status->map, "chernarusplus");
    EXPECT_EQ(status->max_players, 60u);
    // The player list (after its challenge round trip) gives the count.
    EXPECT_EQ(status->players, 2u);
    EXPECT_EQ(a2s_player_count("127.0.0.1:" + std::to_string(port)), 2u);
}

// A port that nobody listens on (a socket's port, freed again) and a port that takes the
// query but never answers: both end in "no answer" within the read time-outs, never a hang.
TEST(WinsockA2s, ASilentOrClosedPortFailsWithinTheTimeOut) {
    using namespace std::chrono;
    const BoundSocket silent;
    const auto silent_port = silent.port;
    ASSERT_NE(silent_port, 0);
    std::uint16_t closed_port = 0;
    {
        const BoundSocket freed;
        closed_port = freed.port;
    }
    ASSERT_NE(closed_port, 0);
    const A2sTimeouts quick{milliseconds(500), milliseconds(500), milliseconds(500),
                            milliseconds(500)};
    for (const auto port : {silent_port, closed_port}) {
        SCOPED_TRACE(port == silent_port ? "silent" : "closed");
        const auto start = steady_clock::now();
        EXPECT_FALSE(query_a2s_info("127.0.0.1", port, quick).has_value());
        EXPECT_LT(steady_clock::now() - start, seconds(5));
    }
}

}  // namespace
}  // namespace orven
