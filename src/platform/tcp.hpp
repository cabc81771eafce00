#pragma once
// TCP client connections with host-name resolution and time-outs on every wait, and a
// loopback listener for the launcher's own local services.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace orven::platform {

// Every failure's text is the system's description, or "<what> timed out".
class TcpStream {
  public:
    virtual ~TcpStream() = default;
    // Writes every byte within the time-out. Never raises SIGPIPE.
    virtual Outcome write_all(std::string_view data) = 0;
    // Reads what has arrived into `out`, at most its size; `got` is 0 when the peer closed.
    // Fails on a time-out.
    virtual Outcome read_some(std::span<char> out, std::size_t& got) = 0;
    // Tells the peer that nothing more will be written (the end of an upload).
    virtual Outcome shutdown_write() = 0;
    // The numeric address of the peer, as "127.0.0.1" or "::1".
    virtual Maybe<std::string> peer_address() const = 0;
    // No later read or write waits past `deadline`, whatever the time-out: a peer that
    // trickles one byte at a time cannot stretch the connection's life.
    virtual void set_deadline(std::chrono::steady_clock::time_point deadline) = 0;
};

// Resolves `host` and tries its addresses in the resolver's order; the connection goes to
// `stream`. `timeout` bounds each connect attempt and every later read and write.
Outcome tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                    std::unique_ptr<TcpStream>& stream);

class TcpListener {
  public:
    virtual ~TcpListener() = default;
    // The port the system chose.
    virtual std::uint16_t port() const = 0;
    // The next connection, or nullptr when none arrived within `wait`. Reads and writes on
    // the connection time out after `io_timeout`.
    virtual std::unique_ptr<TcpStream> accept(std::chrono::milliseconds wait,
                                              std::chrono::milliseconds io_timeout) = 0;
};

// Listens on 127.0.0.1 only, at a port the system picks; nothing off this machine reaches it.
Outcome tcp_listen_loopback(std::unique_ptr<TcpListener>& listener);

}  // namespace orven::platform
