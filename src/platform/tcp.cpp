/*
 * Gives a blocking-style TCP client and loopback listener on top of the portable socket calls,
 * with Outcome values instead of exceptions. Every socket is non-blocking; each stream call first
 * waits through wait_for until a time point, which is the nearer of now plus the per-call timeout
 * and an optional overall deadline, then moves at most one chunk. tcp_connect starts the socket
 * library, resolves the host and tries the addresses in order, while tcp_listen_loopback binds a
 * kernel-chosen loopback port that the listener reports. The created listener or stream is handed
 * back through an out parameter, which is set only on success.
 */
#include "platform/tcp.hpp"

#include <algorithm>

#include "platform/socket.hpp"

namespace orven::platform {
namespace {

using sockets::Clock;
using sockets::kNoSocket;
using sockets::Socket;

// At most this much in one call: Winsock counts in int.
constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

// Done once the socket is ready; "<what> timed out" when `deadline` passes first.
Outcome wait_for(Socket s, bool for_write, Clock::time_point deadline, const char* what) {
    // Turns the three wait results into an Outcome; a timeout is named after `what`, for example
    // "read timed out".
    switch (sockets::wait(s, for_write, deadline)) {
        case sockets::Ready::yes:
            return Outcome::done();
        case sockets::Ready::timed_out:
            return Outcome::failed(std::string(what) + " timed out");
        case sockets::Ready::failed:
            // Falls through to the system's text for the failed wait, as the wait leaves it for
            // last_code.
            break;
    }
    return Outcome::failed(sockets::last_error());
}

// The socket stays non-blocking for its whole life: every wait is wait_for's.
class SocketStream final : public TcpStream {
  public:
    SocketStream(Socket s, std::chrono::milliseconds timeout) : s_(s), timeout_(timeout) {}
    ~SocketStream() override { sockets::close(s_); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Sends at most kMaxChunk bytes per call and loops until nothing is left. A 3 MiB write thus
    // needs at least three sends, each preceded by its own readiness wait.
    Outcome write_all(std::string_view data) override {
        while (!data.empty()) {
            if (auto ready = wait_for(s_, true, wait_limit(), "write"); !ready.ok()) return ready;
            const long n = sockets::send_once(s_, data.data(), std::min(data.size(), kMaxChunk));
            if (n < 0) {
                // Would-block covers both not-ready and interrupted results, so the loop waits
                // again instead of failing.
                if (sockets::would_block()) continue;
                return Outcome::failed(sockets::last_error());
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return Outcome::done();
    }

    // got is set to 0 first, so it reads 0 on every failure; done with got 0 means the peer closed
    // its side.
    Outcome read_some(std::span<char> out, std::size_t& got) override {
        got = 0;
        for (;;) {
            if (auto ready = wait_for(s_, false, wait_limit(), "read"); !ready.ok()) return ready;
            const long n = sockets::receive_once(s_, out.data(), std::min(out.size(), kMaxChunk));
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return Outcome::done();
            }
            if (!sockets::would_block()) return Outcome::failed(sockets::last_error());
        }
    }

    Outcome shutdown_write() override {
        if (sockets::shutdown_write(s_)) return Outcome::done();
        return Outcome::failed(sockets::last_error());
    }

    // Gives the peer's numeric address text, or nothing when either lookup fails.
    Maybe<std::string> peer_address() const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getpeername(s_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), nullptr, 0,
                          NI_NUMERICHOST) != 0) {
            return std::nullopt;
        }
        return std::string(host);
    }

    // Applies to every later wait, across calls, together with the per-call timeout.
    void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

  private:
    // Returns the earlier of now plus timeout_ and deadline_. With timeout_ 5000 ms and a deadline
    // 2 s away, the wait ends at the deadline; with the default maximum deadline it ends 5 s from
    // now.
    Clock::time_point wait_limit() const { return std::min(Clock::now() + timeout_, deadline_); }

    Socket s_;
    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
};

// One attempt at one resolved address: the connected socket, or kNoSocket and why.
Socket connect_one(const addrinfo& ai, std::chrono::milliseconds timeout, std::string& error) {
    // Opened non-blocking, so connect returns at once and wait_for below limits how long the
    // attempt may take.
    const Socket s = sockets::open(ai.ai_family, ai.ai_socktype, ai.ai_protocol, true);
    if (s == kNoSocket) {
        error = sockets::last_error();
        return kNoSocket;
    }
    Outcome connected = Outcome::done();
    // A would-block result here means the connection is still in progress, which is the normal
    // case; only other errors end the attempt before the wait.
    if (::connect(s, ai.ai_addr, static_cast<socklen_t>(ai.ai_addrlen)) != 0 &&
        !sockets::would_block()) {
        connected = Outcome::failed(sockets::last_error());
    } else {
        connected = wait_for(s, true, Clock::now() + timeout, "connect");
    }
    if (connected.ok()) {
        int so_error = 0;
        socklen_t len = sizeof(so_error);
        // Writability only shows the attempt has finished, and SO_ERROR tells whether it
        // succeeded. The char pointer fits Winsock's getsockopt signature.
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0) {
            so_error = sockets::last_code();
        }
        if (so_error != 0) connected = Outcome::failed(sockets::error_text(so_error));
    }
    // On any failure the reason goes to `error` and the socket is closed, so the caller gets back
    // only a connected socket or kNoSocket.
    if (connected.ok()) return s;
    error = connected.error();
    sockets::close(s);
    return kNoSocket;
}

class SocketListener final : public TcpListener {
  public:
    SocketListener(Socket s, std::uint16_t port) : s_(s), port_(port) {}
    ~SocketListener() override { sockets::close(s_); }
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    std::uint16_t port() const override { return port_; }

    std::unique_ptr<TcpStream> accept(std::chrono::milliseconds wait,
                                      std::chrono::milliseconds io_timeout) override {
        // A timeout and a failed wait both return nullptr.
        if (sockets::wait(s_, false, Clock::now() + wait) != sockets::Ready::yes) return nullptr;
        const Socket s = sockets::accept(s_);
        if (s == kNoSocket) return nullptr;  // the peer gave up meanwhile
        return std::make_unique<SocketStream>(s, io_timeout);
    }

  private:
    Socket s_;
    std::uint16_t port_;
};

}  // namespace

// `listener` is assigned only on success; on failure it keeps whatever it held.
Outcome tcp_listen_loopback(std::unique_ptr<TcpListener>& listener) {
    const std::string failed = "cannot listen on 127.0.0.1: ";
    if (!sockets::start()) return Outcome::failed(failed + sockets::last_error());
    const Socket s = sockets::open(AF_INET, SOCK_STREAM, IPPROTO_TCP, true);
    if (s == kNoSocket) return Outcome::failed(failed + sockets::last_error());
    // Set before bind, since it governs the port that bind takes.
    sockets::keep_port_to_self(s);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads back the chosen one.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(s, SOMAXCONN) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The error text is taken before close, which could replace the last error code.
        const std::string error = sockets::last_error();
        sockets::close(s);
        return Outcome::failed(failed + error);
    }
    listener = std::make_unique<SocketListener>(s, ntohs(addr.sin_port));
    return Outcome::done();
}

Outcome tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                    std::unique_ptr<TcpStream>& stream) {
    const std::string service = std::to_string(port);
    const std::string failed = "cannot connect to " + host + ":" + service + ": ";
    // The socket library must be started before getaddrinfo or any socket call.
    if (!sockets::start()) return Outcome::failed(failed + sockets::last_error());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Together with AF_UNSPEC this asks for TCP addresses of both families.
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return Outcome::failed("cannot resolve " + host + ": " + sockets::resolve_error(rc));
    }
    // Holds the last attempt's error; the text "no address" remains only if resolution gave no
    // entries.
    std::string error = "no address";
    Socket s = kNoSocket;
    for (const addrinfo* ai = found; ai != nullptr && s == kNoSocket; ai = ai->ai_next) {
        s = connect_one(*ai, timeout, error);
    }
    ::freeaddrinfo(found);
    // The address list is already freed here; `stream` is set only when one address connected, and
    // it reuses the connect timeout as its I/O timeout.
    if (s == kNoSocket) return Outcome::failed(failed + error);
    stream = std::make_unique<SocketStream>(s, timeout);
    return Outcome::done();
}

}  // namespace orven::platform
