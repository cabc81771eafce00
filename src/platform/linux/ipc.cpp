#include "platform/ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

class UnixPipe : public LocalPipe {
  public:
    explicit UnixPipe(int fd) : fd_(fd) {}
    ~UnixPipe() override { ::close(fd_); }
    UnixPipe(const UnixPipe&) = delete;
    UnixPipe& operator=(const UnixPipe&) = delete;

    bool write_all(std::string_view data, std::string& error) override {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno == EAGAIN || errno == EWOULDBLOCK ? "write timed out"
                                                                : std::strerror(errno);
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout,
                    std::string& error) override {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < size) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                error = "read timed out";
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0) {
                if (errno == EINTR) continue;
                error = std::strerror(errno);
                return false;
            }
            if (ready == 0) continue;
            const ssize_t n = ::recv(fd_, out + got, size - got, 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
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

std::string local_ipc_path(std::string_view name) {
    const char* dir = first_set({"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"});
    std::string path = dir != nullptr ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    path += name;
    return path;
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
    // A peer that stops reading must not hold a command on the main thread forever.
    timeval send_timeout{5, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
    return pipe;
}

}  // namespace orven::platform
