/*
 * Windows-only tests of the platform layer against the system's own servers. A thread serving a
 * named pipe plays the Discord side for set_discord_presence, and a loopback TCP listener thread
 * plays a peer for tcp_connect. process_id and random_bytes are compared with what the system
 * gives. Each server thread shares locals with the test by reference and is joined before those
 * locals are checked.
 */
#include <gtest/gtest.h>

#ifdef _WIN32  // the Windows halves of the platform layer, against Windows' own servers
#include <winsock2.h>
#include <ws2tcpip.h>

// After winsock2.h, which must come first.
#include <windows.h>

#include <thread>

#include "community/presence.hpp"
#include "platform/system.hpp"
#include "platform/tcp.hpp"
#include "util/json.hpp"

namespace orven {
namespace {

// Reads one client frame: the 8-byte header gives the payload length through read_frame_header.
// ReadFile is then looped because it may return fewer bytes than asked. Any failed, short or
// zero-byte read yields an empty string.
std::string read_frame(HANDLE pipe) {
    char header[8];
    DWORD n = 0;
    if (!ReadFile(pipe, header, 8, &n, nullptr) || n != 8) return {};
    std::array<char, 8> bytes{};
    std::copy(header, header + 8, bytes.begin());
    const auto length = read_frame_header(bytes).length;
    std::string payload(length, '\0');
    DWORD got = 0;
    while (got < length) {
        if (!ReadFile(pipe, payload.data() + got, length - got, &n, nullptr) || n == 0) return {};
        got += n;
    }
    return payload;
}

TEST(WindowsPlatform, DiscordClientTalksOverANamedPipe) {
    const HANDLE server = CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string hello;
    std::string request;
    std::thread discord([&] {
        // ERROR_PIPE_CONNECTED means the client connected before this call, which still counts as
        // a connection.
        if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        hello = read_frame(server);
        // The READY dispatch completes the handshake, after which the client's next frame is its
        // presence request.
        const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
        const auto header = frame_header(1, static_cast<std::uint32_t>(ready.size()));
        DWORD n = 0;
        WriteFile(server, header.data(), 8, &n, nullptr);
        WriteFile(server, ready.data(), static_cast<DWORD>(ready.size()), &n, nullptr);
        request = read_frame(server);
    });
    DiscordClientSlot slot(init_discord);
    ::testing::internal::CaptureStdout();
    const bool set = set_discord_presence(slot, 5, 60);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Joined before hello and request are checked, since the thread writes them.
    discord.join();
    CloseHandle(server);
    EXPECT_TRUE(set) << out;
    EXPECT_NE(hello.find(R"("v":1)"), std::string::npos) << hello;
    const Json sent = Json::parse(request);
    EXPECT_EQ(sent["args"]["pid"], GetCurrentProcessId());
    // The state text carries the 5 and 60 passed to set_discord_presence.
    EXPECT_EQ(sent["args"]["activity"]["state"], "Игроков: 5/60");
}

TEST(WindowsPlatform, TcpConnectsReadsWithATimeOutAndNamesItsPeer) {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system pick a free port, which getsockname reads
    // back.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    int len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    std::thread peer([&] {
        SOCKET c = accept(listener, nullptr, nullptr);
        send(c, "220 hi\r\n", 8, 0);
        char buf[16];
        recv(c, buf, sizeof(buf), 0);
        Sleep(1500);  // silent longer than the client waits
        closesocket(c);
    });
    auto stream =
        platform::tcp_connect("localhost", ntohs(addr.sin_port), std::chrono::milliseconds(500));
    // localhost may resolve to the IPv4 or IPv6 loopback, so both are accepted.
    EXPECT_EQ(stream->peer_address().rfind("127.0.0.1", 0) == 0 || stream->peer_address() == "::1",
              true)
        << stream->peer_address();
    char buf[16];
    const std::size_t n = stream->read_some(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n), "220 hi\r\n");
    stream->write_all("QUIT\r\n");
    // The peer stays silent for 1500 ms, longer than the 500 ms timeout, so this read throws
    // instead of blocking.
    EXPECT_THROW(stream->read_some(buf, sizeof(buf)), platform::TcpError);
    peer.join();
    closesocket(listener);
    stream.reset();
    // Nothing listens there any more.
    EXPECT_THROW(
        platform::tcp_connect("127.0.0.1", ntohs(addr.sin_port), std::chrono::milliseconds(500)),
        platform::TcpError);
}

TEST(WindowsPlatform, ProcessIdAndRandomBytesComeFromTheSystem) {
    EXPECT_EQ(platform::process_id(), GetCurrentProcessId());
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    platform::random_bytes(a);
    platform::random_bytes(b);
    // Two 32-byte draws coming out equal is vanishingly unlikely if the bytes are random.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orven
#endif
