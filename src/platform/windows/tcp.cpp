/*
 * Provides TCP for the platform layer on Winsock, with non-blocking sockets and waits done through
 * select. tcp_connect resolves a host and tries each address through connect_one.
 * tcp_listen_loopback binds a listener to a port the system picks on 127.0.0.1. Both hand back
 * WinsockStream objects that own their socket. Every blocking step first waits in wait_for, which
 * throws TcpError on time-out or select failure, so reads and writes fail by exception instead of
 * hanging.
 */
#include "platform/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

void start_winsock() {
    static std::once_flag once;
    // This runs once per process. A failed start is not reported here; it shows up as errors from
    // the later socket calls.
    std::call_once(once, [] {
        WSADATA data{};
        (void)WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string last_error() {
    // This must run straight after the failing call, before any other Winsock call replaces the
    // code.
    return windows_error_text(static_cast<DWORD>(WSAGetLastError()));
}

// select() rather than WSAPoll: WSAPoll does not report a refused connect on older Windows.
void wait_for(SOCKET s, bool for_write, std::chrono::milliseconds timeout, const char* what) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A zero or spent timeout throws at once, before any select.
        if (left.count() <= 0) throw TcpError(std::string(what) + " timed out");
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(s, &ready);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(s, &failed);
        timeval tv{static_cast<long>(left.count() / 1000),
                   static_cast<long>((left.count() % 1000) * 1000)};
        const int n =
            select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &tv);
        if (n == SOCKET_ERROR) throw TcpError(last_error());
        if (n > 0) return;
    }
}

class WinsockStream : public TcpStream {
  public:
    WinsockStream(SOCKET s, std::chrono::milliseconds timeout) : s_(s), timeout_(timeout) {}
    ~WinsockStream() override { closesocket(s_); }
    WinsockStream(const WinsockStream&) = delete;
    WinsockStream& operator=(const WinsockStream&) = delete;

    void write_all(std::string_view data) override {
        while (!data.empty()) {
            wait_for(s_, true, wait_limit(), "write");
            // Sends at most 1 MiB per call; a would-block result goes back to waiting for room.
            const int chunk = static_cast<int>(data.size() < (1u << 20) ? data.size() : (1u << 20));
            const int n = send(s_, data.data(), chunk, 0);
            if (n == SOCKET_ERROR) {
                if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
                throw TcpError(last_error());
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::size_t read_some(char* out, std::size_t size) override {
        for (;;) {
            wait_for(s_, false, wait_limit(), "read");
            const int want = static_cast<int>(size < (1u << 20) ? size : (1u << 20));
            const int n = recv(s_, out, want, 0);
            // Zero means the peer closed its side; a would-block result goes back to waiting.
            if (n >= 0) return static_cast<std::size_t>(n);
            if (WSAGetLastError() != WSAEWOULDBLOCK) throw TcpError(last_error());
        }
    }

    void shutdown_write() override { (void)shutdown(s_, SD_SEND); }

    std::string peer_address() const override {
        sockaddr_storage addr{};
        int len = sizeof(addr);
        // An unconnected socket or a failed lookup gives an empty string.
        if (getpeername(s_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
        char host[NI_MAXHOST] = {};
        if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), nullptr, 0,
                        NI_NUMERICHOST) != 0) {
            return {};
        }
        return host;
    }

    void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

  private:
    // The limit for one read or write is the per-operation timeout, cut short by the overall
    // deadline. With a 5000 ms timeout and a deadline 1200 ms away the result is 1200 ms. Once the
    // deadline has passed the result is 0, and wait_for throws at once.
    std::chrono::milliseconds wait_limit() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return std::max(std::chrono::milliseconds(0), std::min(timeout_, left));
    }

    SOCKET s_;
    std::chrono::milliseconds timeout_;
    // The default deadline is the clock's maximum, so until set_deadline is called only timeout_
    // limits each wait.
    Clock::time_point deadline_ = Clock::time_point::max();
};

SOCKET connect_one(const addrinfo& ai, std::chrono::milliseconds timeout, std::string& error) {
    // The socket is created non-inheritable and then made non-blocking, so the connect can be
    // bounded by timeout.
    SOCKET s = WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0,
                          WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = last_error();
        return INVALID_SOCKET;
    }
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    // WSAEWOULDBLOCK means the connect is under way; any other error ends this address.
    if (connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        error = last_error();
        closesocket(s);
        return INVALID_SOCKET;
    }
    try {
        wait_for(s, true, timeout, "connect");
    } catch (const TcpError& e) {
        error = e.what();
        closesocket(s);
        return INVALID_SOCKET;
    }
    int so_error = 0;
    int len = sizeof(so_error);
    // Readiness only says the connect is over. SO_ERROR says whether it worked, for example
    // whether the connection was refused.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0) {
        so_error = WSAGetLastError();
    }
    if (so_error != 0) {
        error = windows_error_text(static_cast<DWORD>(so_error));
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

class WinsockListener : public TcpListener {
  public:
    WinsockListener(SOCKET s, std::uint16_t port) : s_(s), port_(port) {}
    ~WinsockListener() override { closesocket(s_); }
    WinsockListener(const WinsockListener&) = delete;
    WinsockListener& operator=(const WinsockListener&) = delete;

    std::uint16_t port() const override { return port_; }

    std::unique_ptr<TcpStream> accept(std::chrono::milliseconds wait,
                                      std::chrono::milliseconds io_timeout) override {
        try {
            // A time-out and a select failure both mean no connection this time, so the caller
            // gets null.
            wait_for(s_, false, wait, "accept");
        } catch (const TcpError&) {
            return nullptr;
        }
        SOCKET s = ::accept(s_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return nullptr;  // the peer gave up meanwhile
        // An accepted socket inherits the listener's non-blocking mode; said again to be sure.
        u_long non_blocking = 1;
        ioctlsocket(s, FIONBIO, &non_blocking);
        (void)SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        return std::make_unique<WinsockStream>(s, io_timeout);
    }

  private:
    SOCKET s_;
    std::uint16_t port_;
};

}  // namespace

std::unique_ptr<TcpListener> tcp_listen_loopback() {
    start_winsock();
    SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) throw TcpError(last_error());
    // No other program may bind the same port while it is ours.
    BOOL exclusive = TRUE;
    (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof(exclusive));
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, and getsockname then reads it back into addr.
    addr.sin_port = 0;
    int len = sizeof(addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == SOCKET_ERROR ||
        listen(s, SOMAXCONN) == SOCKET_ERROR ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == SOCKET_ERROR) {
        const std::string error = last_error();
        closesocket(s);
        // The socket is closed before throwing so it does not leak.
        throw TcpError("cannot listen on 127.0.0.1: " + error);
    }
    return std::make_unique<WinsockListener>(s, ntohs(addr.sin_port));
}

std::unique_ptr<TcpStream> tcp_connect(const std::string& host, std::uint16_t port,
                                       std::chrono::milliseconds timeout) {
    start_winsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw TcpError("cannot resolve " + host + ": " +
                       windows_error_text(static_cast<DWORD>(rc)));
    }
    std::string error = "no address";
    SOCKET s = INVALID_SOCKET;
    // Addresses are tried in order until one connects, each with the full timeout. A name that
    // resolves to two addresses with a 2000 ms timeout can take up to 4000 ms to fail. error keeps
    // the last failure's text, or "no address" if the list is empty.
    for (const addrinfo* ai = found; ai != nullptr && s == INVALID_SOCKET; ai = ai->ai_next) {
        s = connect_one(*ai, timeout, error);
    }
    freeaddrinfo(found);
    if (s == INVALID_SOCKET)
        throw TcpError("cannot connect to " + host + ":" + service + ": " + error);
    // The connect timeout also becomes the stream's per-operation timeout.
    return std::make_unique<WinsockStream>(s, timeout);
}

}  // namespace orven::platform
