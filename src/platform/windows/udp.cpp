/*
 * Wraps one Winsock IPv4 UDP socket behind a Handle that owns it and closes it when destroyed.
 * open starts Winsock once per process, creates the socket and binds it to a port the system
 * picks. send_to connects the socket whenever the address text differs from the last one, so
 * receive needs an earlier successful send_to and hears only from that peer. The read time-out is
 * kept both in the socket option and in the Handle, where receive uses it for its own select wait.
 */
#include "platform/udp.hpp"

#include "platform/ipv4_address.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <cstring>
#include <mutex>

namespace orven::platform {

struct UdpSocket::Handle {
    SOCKET sock = INVALID_SOCKET;
    std::string peer;                           // the address text the socket is connected to
    std::chrono::milliseconds read_timeout{0};  // 0: wait as long as it takes
    // Only a socket that was created is closed, and a failed open leaves INVALID_SOCKET, so a
    // half-built Handle can be dropped on any early return.
    ~Handle() {
        if (sock != INVALID_SOCKET) ::closesocket(sock);
    }
};

namespace {

bool winsock_ready() {
    static std::once_flag once;
    static bool ready = false;
    // A failed start is final: call_once has already run, so every later call reports false
    // without trying again.
    std::call_once(once, [] {
        WSADATA data;
        ready = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

bool set_timeout(SOCKET sock, int option, std::chrono::milliseconds timeout) {
    // Winsock takes these options as a DWORD count of milliseconds; zero means no limit.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    return ::setsockopt(sock, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) ==
           0;
}

}  // namespace

UdpSocket::UdpSocket(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

Maybe<UdpSocket> UdpSocket::open() {
    if (!winsock_ready()) return std::nullopt;
    auto handle = std::make_unique<Handle>();
    handle->sock =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle->sock == INVALID_SOCKET) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port zero lets the system pick a free local port.
    any.sin_port = 0;
    if (::bind(handle->sock, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return std::nullopt;
    return UdpSocket(std::move(handle));
}

bool UdpSocket::set_read_timeout(std::chrono::milliseconds timeout) {
    if (!set_timeout(handle_->sock, SO_RCVTIMEO, timeout)) return false;
    handle_->read_timeout = timeout;
    return true;
}

bool UdpSocket::set_write_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_->sock, SO_SNDTIMEO, timeout);
}

bool UdpSocket::send_to(const std::string& address, std::span<const std::uint8_t> datagram) {
    // The text is compared, not the resolved address, so two spellings of one host each cause a
    // reconnect; peer is replaced only after connect succeeds.
    if (handle_->peer != address) {
        const auto target = resolve_ipv4(address, SOCK_DGRAM);
        // A connected socket drops datagrams from any other address.
        if (!target || ::connect(handle_->sock, reinterpret_cast<const sockaddr*>(&*target),
                                 sizeof *target) != 0) {
            return false;
        }
        handle_->peer = address;
    }
    const int sent = ::send(handle_->sock, reinterpret_cast<const char*>(datagram.data()),
                            static_cast<int>(datagram.size()), 0);
    return sent == static_cast<int>(datagram.size());
}

Maybe<std::size_t> UdpSocket::receive(std::span<std::uint8_t> buffer) {
    if (handle_->peer.empty()) return std::nullopt;
    // The wait is kept here too: not every Winsock honours SO_RCVTIMEO (wine's does not).
    if (handle_->read_timeout.count() > 0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(handle_->sock, &readable);
        const auto ms = handle_->read_timeout.count();
        // For example, 2500 ms gives 2 s and 500000 us.
        timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        // Zero means the wait ran out and SOCKET_ERROR means a failure; both give nothing, and
        // only one ready socket goes on to recv.
        if (::select(0, &readable, nullptr, nullptr, &wait) != 1) return std::nullopt;
    }
    // An oversized datagram fails with WSAEMSGSIZE, which lands here as an error too.
    const int got = ::recv(handle_->sock, reinterpret_cast<char*>(buffer.data()),
                           static_cast<int>(buffer.size()), 0);
    if (got == SOCKET_ERROR || got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

}  // namespace orven::platform
