/*
 * Thin Winsock wrappers behind the portable socket interface. start must succeed before any other
 * call, and sockets are created so that child processes do not inherit them. Errors are read
 * through last_code or would_block straight after the call that failed.
 */
#include "platform/socket.hpp"

#include <algorithm>
#include <mutex>

#include "platform/windows/error_text.hpp"

namespace orven::platform::sockets {

bool start() {
    static std::once_flag once;
    static bool started = false;
    // WSAStartup runs once per process, and every later call returns that first result.
    std::call_once(once, [] {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

Socket open(int family, int type, int protocol, bool non_blocking) {
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET && non_blocking) {
        u_long on = 1;
        // A failure to switch to non-blocking mode is not reported.
        ioctlsocket(s, FIONBIO, &on);
    }
    return s;
}

void close(Socket s) {
    closesocket(s);
}

int last_code() {
    return WSAGetLastError();
}

std::string error_text(int code) {
    return windows_error_text(static_cast<DWORD>(code));
}

std::string resolve_error(int code) {
    return error_text(code);
}

bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

bool interrupted() {
    // Always false, so a caller's retry-on-interrupt path never runs here.
    return false;
}

long send_once(Socket s, const char* data, std::size_t size) {
    return send(s, data, static_cast<int>(size), 0);
}

long receive_once(Socket s, char* out, std::size_t size) {
    // Returns 0 when the peer has closed and SOCKET_ERROR on failure.
    return recv(s, out, static_cast<int>(size), 0);
}

long receive_datagram(Socket s, char* out, std::size_t size) {
    // An oversized datagram fails with WSAEMSGSIZE.
    return recv(s, out, static_cast<int>(size), 0);
}

// select() rather than WSAPoll: WSAPoll does not report a refused connect on older Windows.
Ready wait(Socket s, bool for_write, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Ready::timed_out;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(s, &ready);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(s, &failed);
        // Each select waits at most a day, and then the loop works out again what is left. With
        // 2500 ms left the timeval is 2 s and 500000 µs.
        const auto ms = std::min<long long>(left.count(), 24LL * 3600 * 1000);
        timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        // Winsock ignores the first argument. A failed connect shows in the failed set, so yes can
        // also mean the socket holds an error for the caller to read.
        const int n =
            select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &tv);
        if (n == SOCKET_ERROR) return Ready::failed;
        if (n > 0) return Ready::yes;
    }
}

bool set_timeout(Socket s, bool for_read, std::chrono::milliseconds timeout) {
    // Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    return setsockopt(s, SOL_SOCKET, for_read ? SO_RCVTIMEO : SO_SNDTIMEO,
                      reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

bool shutdown_write(Socket s) {
    return shutdown(s, SD_SEND) == 0;
}

Socket accept(Socket listener) {
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return s;
    // An accepted socket inherits the listener's non-blocking mode; said again to be sure.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    (void)SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// This only takes effect when it is set before the socket is bound.
void keep_port_to_self(Socket s) {
    BOOL exclusive = TRUE;
    (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof(exclusive));
}

}  // namespace orven::platform::sockets
