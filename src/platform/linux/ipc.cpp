#include "platform/ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/poll_wait.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A peer that stops reading must not hold a command on the main thread for longer.
constexpr std::chrono::seconds kWriteTimeout{5};

class UnixPipe : public LocalPipe {
  public:
    explicit UnixPipe(int fd) : fd_(fd) {}
    ~UnixPipe() override { ::close(fd_); }
    UnixPipe(const UnixPipe&) = delete;
    UnixPipe& operator=(const UnixPipe&) = delete;

    PipeWrite write_all(std::string_view data) override {
        PipeWrite out;
        const auto deadline = Clock::now() + kWriteTimeout;
        while (out.written < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + out.written, data.size() - out.written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                out.written += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                out.error = std::strerror(errno);
                return out;
            }
            if (!wait_for(POLLOUT, deadline, out.error)) {
                out.timed_out = out.error.empty();
                if (out.timed_out) out.error = "write timed out";
                return out;
            }
        }
        return out;
    }

    Outcome read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) override {
        std::string error;
        if (read_into(out, size, timeout, error)) return Outcome::done();
        return Outcome::failed(error);
    }

  private:
    bool read_into(char* out, std::size_t size, std::chrono::milliseconds timeout,
                   std::string& error) {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < size) {
            if (!wait_for(POLLIN, deadline, error)) {
                if (error.empty()) error = "read timed out";
                return false;
            }
            const ssize_t n = ::recv(fd_, out + got, size - got, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                error = std::strerror(errno);
                return false;
            }
            if (n == 0) {
                error = "the pipe closed";
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    // True once the socket is ready for `events`; false with `error` empty when the deadline
    // passes first, or set on a failure.
    bool wait_for(short events, Clock::time_point deadline, std::string& error) const {
        const auto ready = linux_poll::wait_ready(fd_, events, deadline);
        if (ready == linux_poll::Ready::failed) error = std::strerror(errno);
        return ready == linux_poll::Ready::yes;
    }

    int fd_;
};

const char* first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> local_ipc_folders(std::initializer_list<std::string_view> sandboxed) {
    const char* dir = first_set({"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"});
    std::string base = dir != nullptr ? dir : "/tmp";
    if (base.back() != '/') base += '/';
    std::vector<std::string> out{base};
    for (std::string_view sub : sandboxed) {
        std::string folder = base + std::string(sub);
        if (folder.back() != '/') folder += '/';
        out.push_back(std::move(folder));
    }
    return out;
}

std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return nullptr;
    std::memcpy(addr.sun_path, path.data(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    auto pipe = std::make_unique<UnixPipe>(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return nullptr;
    // The temporary folders are shared: a socket another user put there is not our Discord.
    ucred peer{};
    socklen_t len = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
        return nullptr;
    }
    return pipe;
}

}  // namespace orven::platform
