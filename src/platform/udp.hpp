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
    UdpSocket();  // not open yet: every action on it fails
    UdpSocket(UdpSocket&&) noexcept;
    UdpSocket& operator=(UdpSocket&&) noexcept;
    ~UdpSocket();  // closes the socket

    // Binds to 0.0.0.0:0 (any local IPv4 address, a port the system picks).
    Outcome open();

    // 0 waits as long as it takes.
    Outcome set_read_timeout(std::chrono::milliseconds timeout);
    Outcome set_write_timeout(std::chrono::milliseconds timeout);

    // Sends one datagram to "host:port" (resolved to IPv4, the first address). The first send
    // fixes the peer: from then on only datagrams from that address are received.
    Outcome send_to(const std::string& address, std::span<const std::uint8_t> datagram);

    // One datagram from the peer into the buffer: its length, or nothing on a time-out, an
    // error, or a datagram larger than the buffer.
    Maybe<std::size_t> receive(std::span<std::uint8_t> buffer);

    struct Handle;

  private:
    std::unique_ptr<Handle> handle_;
};

}  // namespace orven::platform
