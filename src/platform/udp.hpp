#pragma once
// One UDP socket for a request/reply exchange with one peer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/outcome.hpp"

namespace orven::platform {

class UdpSocket {
  public:
    // Bound to 0.0.0.0:0 (any local IPv4 address, a port the system picks); nothing on failure.
    static Maybe<UdpSocket> open();

    UdpSocket(UdpSocket&&) noexcept;
    UdpSocket& operator=(UdpSocket&&) noexcept;
    ~UdpSocket();  // closes the socket

    bool set_read_timeout(std::chrono::milliseconds timeout);
    bool set_write_timeout(std::chrono::milliseconds timeout);

    // Sends one datagram to "host:port" (resolved to IPv4, the first address). The first send
    // fixes the peer: from then on only datagrams from that address are received.
    bool send_to(const std::string& address, std::span<const std::uint8_t> datagram);

    // One datagram from the peer into the buffer: its length, or nothing on a time-out, an
    // error, or a datagram larger than the buffer.
    Maybe<std::size_t> receive(std::span<std::uint8_t> buffer);

    struct Handle;

  private:
    explicit UdpSocket(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace orven::platform
