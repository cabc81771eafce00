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
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    EXPECT_EQ(stream->peer_address().rfind("127.0.0.1", 0) == 0 || stream->peer_address() == "::1",
              true)
        << stream->peer_address();
    char buf[16];
    const std::size_t n = stream->read_some(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n), "220 hi\r\n");
    stream->write_all("QUIT\r\n");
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
    const DWORD pid = child.dwProcessId;
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_FALSE(platform::process_running(pid));
}

}  // namespace
}  // namespace orven
#endif
