/*
 * Gives a blocking-style TCP client and loopback listener built on non-blocking sockets plus a
 * poll wait before each send, receive, connect or accept. Each stream call waits for readiness,
 * bounded by the smaller of the per-call timeout and an optional overall deadline, then makes one
 * system call; timeouts and system errors become TcpError exceptions. tcp_connect resolves the
 * host and tries each resolved address in turn, keeping the first that connects.
 * tcp_listen_loopback lets the kernel choose a free port and reports it, and accepted streams
 * carry their own I/O timeout.
 */
#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/poll_wait.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the time runs out.
void wait_for(int fd, short events, std::chrono::milliseconds timeout, const char* what) {
    // A failed wait is reported with strerror(errno), so errno must still hold the reason the poll
    // wait failed.
    switch (linux_poll::wait_ready(fd, events, Clock::now() + timeout)) {
        case linux_poll::Ready::yes:
            return;
        case linux_poll::Ready::timed_out:
            throw TcpError(std::string(what) + " timed out");
        case linux_poll::Ready::failed:
            throw TcpError(std::strerror(errno));
    }
}

// Owns fd_ and closes it in the destructor; copying is deleted so the descriptor is closed exactly
// once.
class PosixStream : public TcpStream {
  public:
    PosixStream(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
    ~PosixStream() override { ::close(fd_); }
    PosixStream(const PosixStream&) = delete;
    PosixStream& operator=(const PosixStream&) = delete;

    // Loops until every byte is sent, with a fresh readiness wait before each send. For example,
    // with 10000 bytes a send that takes 6000 leaves 4000 for the next round. MSG_NOSIGNAL makes a
    // peer that has closed give an error, thrown here, instead of SIGPIPE.
    void write_all(std::string_view data) override {
        while (!data.empty()) {
            wait_for(fd_, POLLOUT, wait_limit(), "write");
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                // Interrupted or not-ready results go back to the wait instead of failing the
                // whole write.
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                throw TcpError(std::strerror(errno));
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Returns after the first receive that moves any bytes; a return of 0 is recv's report that
    // the peer closed its side.
    std::size_t read_some(char* out, std::size_t size) override {
        for (;;) {
            wait_for(fd_, POLLIN, wait_limit(), "read");
            const ssize_t n = ::recv(fd_, out, size, 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                throw TcpError(std::strerror(errno));
        }
    }

    // The result is ignored; after SHUT_WR the peer sees end of stream while this side can still
    // read.
    void shutdown_write() override { (void)::shutdown(fd_, SHUT_WR); }

    // Gives the peer's numeric address text, or an empty string when either lookup fails.
    std::string peer_address() const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), nullptr, 0,
                          NI_NUMERICHOST) != 0) {
            return {};
        }
        return host;
    }

    // Bounds every later wait on this stream, across calls, in addition to timeout_.
    void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

  private:
    // Takes the smaller of timeout_ and the time left before deadline_, never below zero. With
    // timeout_ 5000 ms and the deadline 1200 ms away the wait gets 1200 ms; once the deadline has
    // passed, left is negative and the wait gets 0 ms.
    std::chrono::milliseconds wait_limit() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return std::max(std::chrono::milliseconds(0), std::min(timeout_, left));
    }

    int fd_;
    std::chrono::milliseconds timeout_;
    // The maximum time point means that, until set_deadline is called, only timeout_ limits a
    // wait.
    Clock::time_point deadline_ = Clock::time_point::max();
};

// One attempt at one resolved address; the socket stays non-blocking for its whole life.
int connect_one(const addrinfo& ai, std::chrono::milliseconds timeout, std::string& error) {
    // SOCK_NONBLOCK makes connect return at once with EINPROGRESS, so the attempt can be limited
    // by the poll wait below.
    const int fd =
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // EINPROGRESS is the normal result for a non-blocking connect; any other error ends this
    // attempt.
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    try {
        // A wait that fails or times out is caught here so the caller can try the next address
        // instead of stopping.
        wait_for(fd, POLLOUT, timeout, "connect");
    } catch (const TcpError& e) {
        error = e.what();
        ::close(fd);
        return -1;
    }
    int so_error = 0;
    socklen_t len = sizeof(so_error);
    // Writability only says the attempt has finished; SO_ERROR says whether it succeeded. If
    // getsockopt itself fails, its own errno is used as the error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
    if (so_error != 0) {
        error = std::strerror(so_error);
        ::close(fd);
        return -1;
    }
    return fd;
}

class PosixListener : public TcpListener {
  public:
    PosixListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ~PosixListener() override { ::close(fd_); }
    PosixListener(const PosixListener&) = delete;
    PosixListener& operator=(const PosixListener&) = delete;

    std::uint16_t port() const override { return port_; }

    // Any failed wait, a timeout included, returns nullptr instead of throwing.
    std::unique_ptr<TcpStream> accept(std::chrono::milliseconds wait,
                                      std::chrono::milliseconds io_timeout) override {
        try {
            wait_for(fd_, POLLIN, wait, "accept");
        } catch (const TcpError&) {
            return nullptr;
        }
        // The accepted socket is non-blocking as well, so the new PosixStream's poll waits govern
        // its reads and writes.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return nullptr;  // the peer gave up meanwhile
        return std::make_unique<PosixStream>(fd, io_timeout);
    }

  private:
    int fd_;
    std::uint16_t port_;
};

}  // namespace

std::unique_ptr<TcpListener> tcp_listen_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw TcpError(std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for any free port; getsockname below reads back the port it chose.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The error text is taken before close, which could change errno.
        const std::string error = std::strerror(errno);
        ::close(fd);
        throw TcpError("cannot listen on 127.0.0.1: " + error);
    }
    // ntohs turns the port from network byte order into a host number.
    return std::make_unique<PosixListener>(fd, ntohs(addr.sin_port));
}

std::unique_ptr<TcpStream> tcp_connect(const std::string& host, std::uint16_t port,
                                       std::chrono::milliseconds timeout) {
    addrinfo hints{};
    // AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw TcpError("cannot resolve " + host + ": " + ::gai_strerror(rc));
    }
    // Holds the last attempt's error; the text "no address" remains only when resolution gave an
    // empty list.
    std::string error = "no address";
    int fd = -1;
    // Stops at the first address that connects; each later failure overwrites error.
    for (const addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = connect_one(*ai, timeout, error);
    }
    ::freeaddrinfo(found);
    if (fd < 0) throw TcpError("cannot connect to " + host + ":" + service + ": " + error);
    // The connect timeout is also used as the stream's per-call I/O timeout.
    return std::make_unique<PosixStream>(fd, timeout);
}

}  // namespace orven::platform
