// The A2S exchange through Winsock, against the Python stand-in that a ctest fixture keeps
// running on 127.0.0.1 and whose port it writes to ORVEN_A2S_PORT_FILE.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orven
