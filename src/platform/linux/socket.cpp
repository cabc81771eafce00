/*
 * Thin POSIX wrappers behind the sockets interface: a socket is a plain descriptor, errors are
 * errno, and waits go through the shared poll loop. Each socket opened or accepted here gets
 * close-on-exec, so started children do not inherit it.
 */
#include "platform/socket.hpp"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/poll_wait.hpp"

namespace orven::platform::sockets {

// Sockets need no setup here.
bool start() {
    return true;
}

Socket open(int family, int type, int protocol, bool non_blocking) {
    return ::socket(family, type | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), protocol);
}

void close(Socket s) {
    ::close(s);
}

int last_code() {
    return errno;
}

std::string error_text(int code) {
    return std::strerror(code);
}

std::string resolve_error(int code) {
    return ::gai_strerror(code);
}

// EINPROGRESS is what a nonblocking connect reports. EINTR is included so the caller retries.
bool would_block() {
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

bool interrupted() {
    return errno == EINTR;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
long send_once(Socket s, const char* data, std::size_t size) {
    return ::send(s, data, size, MSG_NOSIGNAL);
}

long receive_once(Socket s, char* out, std::size_t size) {
    return ::recv(s, out, size, 0);
}

long receive_datagram(Socket s, char* out, std::size_t size) {
    // MSG_TRUNC gives the datagram's real length, so an oversized one is seen, not cut.
    return ::recv(s, out, size, MSG_TRUNC);
}

// Maps the shared loop's result one to one; failed leaves poll's errno in place for last_code.
Ready wait(Socket s, bool for_write, Clock::time_point deadline) {
    switch (linux_poll::wait_ready(s, for_write ? POLLOUT : POLLIN, deadline)) {
        case linux_poll::Ready::yes:
            return Ready::yes;
        case linux_poll::Ready::timed_out:
            return Ready::timed_out;
        case linux_poll::Ready::failed:
            break;
    }
    return Ready::failed;
}

bool set_timeout(Socket s, bool for_read, std::chrono::milliseconds timeout) {
    timeval tv{};
    // For example, 2500 ms gives tv_sec 2 and tv_usec 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(s, SOL_SOCKET, for_read ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

bool shutdown_write(Socket s) {
    return ::shutdown(s, SHUT_WR) == 0;
}

Socket accept(Socket listener) {
    // accept4 sets the flags directly, so accepted connections are nonblocking whatever the
    // listener's flags are.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// Nothing to do here.
void keep_port_to_self(Socket) {}

}  // namespace orven::platform::sockets
