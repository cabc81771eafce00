/*
 * Wraps one IPv4 UDP socket in a Handle that closes it when destroyed. open binds to any local
 * address and a port the system picks. send_to connects the socket to its peer and does that again
 * only when the address text changes. receive reads only once a peer is set. The read time-out is
 * kept in the Handle so that receive can enforce it with its own wait as well as through the
 * socket option.
 */
#include "platform/udp.hpp"

#include "platform/ipv4_address.hpp"
#include "platform/socket.hpp"

namespace orven::platform {

struct UdpSocket::Handle {
    sockets::Socket s = sockets::kNoSocket;
    std::string peer;                           // the address text the socket is connected to
    std::chrono::milliseconds read_timeout{0};  // 0: wait as long as it takes
    ~Handle() {
        if (s != sockets::kNoSocket) sockets::close(s);
    }
};

namespace {

Outcome failed_with_last_error() {
    return Outcome::failed(sockets::last_error());
}

}  // namespace

UdpSocket::UdpSocket() : handle_(std::make_unique<Handle>()) {}
UdpSocket::UdpSocket(UdpSocket&&) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&&) noexcept = default;
UdpSocket::~UdpSocket() = default;

Outcome UdpSocket::open() {
    if (!sockets::start()) return failed_with_last_error();
    // Built apart from handle_: on any failure the old socket stays in place, and the new one is
    // closed by this local Handle's destructor.
    auto handle = std::make_unique<Handle>();
    handle->s = sockets::open(AF_INET, SOCK_DGRAM, IPPROTO_UDP, false);
    if (handle->s == sockets::kNoSocket) return failed_with_last_error();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(handle->s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return failed_with_last_error();
    handle_ = std::move(handle);
    return Outcome::done();
}

Outcome UdpSocket::set_read_timeout(std::chrono::milliseconds timeout) {
    if (!sockets::set_timeout(handle_->s, true, timeout)) return failed_with_last_error();
    // Stored only once the option took, so receive's own wait matches the socket's setting.
    handle_->read_timeout = timeout;
    return Outcome::done();
}

Outcome UdpSocket::set_write_timeout(std::chrono::milliseconds timeout) {
    if (!sockets::set_timeout(handle_->s, false, timeout)) return failed_with_last_error();
    return Outcome::done();
}

Outcome UdpSocket::send_to(const std::string& address, std::span<const std::uint8_t> datagram) {
    // Compared as text, so another spelling of the same host is resolved and connected again.
    if (handle_->peer != address) {
        const auto target = resolve_ipv4(address, SOCK_DGRAM);
        if (!target) return Outcome::failed("cannot resolve " + address);
        // A connected socket drops datagrams from any other address.
        if (::connect(handle_->s, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) !=
            0) {
            return failed_with_last_error();
        }
        // Set only after connect succeeded, so a failed attempt is retried in full on the next
        // send.
        handle_->peer = address;
    }
    long sent = 0;
    do {
        sent = sockets::send_once(handle_->s, reinterpret_cast<const char*>(datagram.data()),
                                  datagram.size());
    } while (sent < 0 && sockets::interrupted());
    if (sent < 0) return failed_with_last_error();
    if (static_cast<std::size_t>(sent) != datagram.size())
        return Outcome::failed("the datagram went out cut short");
    return Outcome::done();
}

Maybe<std::size_t> UdpSocket::receive(std::span<std::uint8_t> buffer) {
    if (handle_->peer.empty()) return std::nullopt;
    // The wait is kept here too: not every Winsock honours SO_RCVTIMEO (wine's does not).
    const auto deadline = sockets::Clock::now() + handle_->read_timeout;
    long got = 0;
    do {
        if (handle_->read_timeout.count() > 0 &&
            sockets::wait(handle_->s, false, deadline) != sockets::Ready::yes) {
            return std::nullopt;
        }
        got = sockets::receive_datagram(handle_->s, reinterpret_cast<char*>(buffer.data()),
                                        buffer.size());
    } while (got < 0 && sockets::interrupted());
    // An error and a count above the buffer's size both give nothing, so no caller gets a length
    // beyond its buffer.
    if (got < 0 || static_cast<std::size_t>(got) > buffer.size()) return std::nullopt;
    return static_cast<std::size_t>(got);
}

}  // namespace orven::platform
