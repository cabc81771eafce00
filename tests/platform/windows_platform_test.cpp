/*
 * Runs the Windows halves of the tcp, process and random-byte helpers against the system itself: a
 * loopback listener served from a thread, the current process, and a cmd.exe child that is waited
 * for.
 */
#include <gtest/gtest.h>

#ifdef _WIN32  // the Windows halves of the platform layer, against Windows' own servers
#include <winsock2.h>
#include <ws2tcpip.h>

// After winsock2.h, which must come first.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/system.hpp"
#include "platform/tcp.hpp"

namespace orven {
namespace {

TEST(WindowsPlatform, TcpConnectsReadsWithATimeOutAndNamesItsPeer) {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 from addr{}, so bind takes a free one, which getsockname then writes back
    // into addr.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    int len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    // The peer sends one greeting line, reads the client's request, then stays silent for 1500 ms,
    // three times the client's 500 ms wait.
    std::thread peer([&] {
        SOCKET c = accept(listener, nullptr, nullptr);
        send(c, "220 hi\r\n", 8, 0);
        char buf[16];
        recv(c, buf, sizeof(buf), 0);
        Sleep(1500);  // silent longer than the client waits
        closesocket(c);
    });
    std::unique_ptr<platform::TcpStream> stream;
    const auto connected = platform::tcp_connect("localhost", ntohs(addr.sin_port),
                                                 std::chrono::milliseconds(500), stream);
    ASSERT_TRUE(connected.ok()) << connected.error();
    const std::string peer_address = stream->peer_address().value_or("");
    EXPECT_TRUE(peer_address.rfind("127.0.0.1", 0) == 0 || peer_address == "::1") << peer_address;
    char buf[16];
    std::size_t n = 0;
    ASSERT_TRUE(stream->read_some(buf, n).ok());
    EXPECT_EQ(std::string(buf, n), "220 hi\r\n");
    EXPECT_TRUE(stream->write_all("QUIT\r\n").ok());
    // The peer is still in its 1500 ms sleep, so this read runs out its 500 ms and fails.
    const auto silent = stream->read_some(buf, n);
    EXPECT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "read timed out");
    // Joining first lets the peer close its side before the listener goes; both must be gone for
    // the refused connect below.
    peer.join();
    closesocket(listener);
    stream.reset();
    // Nothing listens there any more.
    const auto refused = platform::tcp_connect("127.0.0.1", ntohs(addr.sin_port),
                                               std::chrono::milliseconds(500), stream);
    EXPECT_FALSE(refused.ok());
    // The error names the host and port it tried.
    EXPECT_TRUE(refused.error().starts_with("cannot connect to 127.0.0.1:")) << refused.error();
}

TEST(WindowsPlatform, ProcessIdAndRandomBytesComeFromTheSystem) {
    EXPECT_EQ(platform::process_id(), GetCurrentProcessId());
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    ASSERT_TRUE(platform::random_bytes(a).ok());
    ASSERT_TRUE(platform::random_bytes(b).ok());
    // Two 32-byte draws from a working source match with a chance of 2^-256.
    EXPECT_NE(a, b);
}

TEST(WindowsPlatform, AProcessRunsUntilItHasEnded) {
    EXPECT_TRUE(platform::process_running(GetCurrentProcessId()));
    EXPECT_FALSE(platform::process_running(0));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    wchar_t line[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &start, &child));
    // The id is kept, since the handles are closed below before process_running is asked about the
    // ended child.
    const DWORD pid = child.dwProcessId;
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_FALSE(platform::process_running(pid));
}

}  // namespace
}  // namespace orven
#endif
