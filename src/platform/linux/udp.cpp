/*
 * Opens an IPv4 UDP socket bound to an ephemeral port and connects it to whichever address it last
 * sent to, so that receive only takes datagrams from that peer. send_to connects again only when
 * the target text changes, and receive gives nothing until a send_to has connected the socket. The
 * optional read and write timeouts rely on the kernel socket options, so a timed-out receive or
 * send simply fails.
 */
#include "platform/udp.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ipv4_address.hpp"

namespace orven::platform {

// Owns the descriptor; fd stays at -1 until a socket is made, and only a non-negative one is
// closed.
struct UdpSocket::Handle {
    int fd = -1;
    std::string peer;  // the address text the socket is connected to
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Splits milliseconds into the timeval's seconds and microseconds: 2500 ms gives tv_sec 2 and
// tv_usec 500000.
bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

UdpSocket::UdpSocket(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

Maybe<UdpSocket> UdpSocket::open() {
    auto handle = std::make_unique<Handle>();
    handle->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle->fd < 0) return std::nullopt;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    // On a failed bind the Handle is dropped on return, and its destructor closes the socket.
    if (::bind(handle->fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return std::nullopt;
    return UdpSocket(std::move(handle));
}

bool UdpSocket::set_read_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_->fd, SO_RCVTIMEO, timeout);
}

bool UdpSocket::set_write_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_->fd, SO_SNDTIMEO, timeout);
}

bool UdpSocket::send_to(const std::string& address, std::span<const std::uint8_t> datagram) {
    // The socket is connected again only when the address text differs from the cached one, so
    // repeated sends to one peer resolve and connect once.
    if (handle_->peer != address) {
        const auto target = resolve_ipv4(address, SOCK_DGRAM);
        // A connected socket drops datagrams from any other address.
        if (!target || ::connect(handle_->fd, reinterpret_cast<const sockaddr*>(&*target),
                                 sizeof *target) != 0) {
            return false;
        }
        handle_->peer = address;
    }
    ssize_t sent;
    // A send interrupted by a signal is repeated; other failures end the loop.
    do {
        sent = ::send(handle_->fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // Succeeds only when the whole datagram went out in one send.
    return sent == static_cast<ssize_t>(datagram.size());
}

Maybe<std::size_t> UdpSocket::receive(std::span<std::uint8_t> buffer) {
    // An empty peer means no send_to has connected the socket yet, so nothing is received.
    if (handle_->peer.empty()) return std::nullopt;
    ssize_t got;
    do {
        // MSG_TRUNC gives the datagram's real length, so an oversized one is seen, not cut.
        got = ::recv(handle_->fd, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    // A failure, a timeout included, or a datagram longer than the buffer gives nothing. With a
    // 512-byte buffer, a 700-byte datagram returns 700 here, and since 700 > 512 it is rejected.
    if (got < 0 || static_cast<std::size_t>(got) > buffer.size()) return std::nullopt;
    return static_cast<std::size_t>(got);
}

}  // namespace orven::platform
