/*
 * Connects to local Unix-domain stream sockets and wraps each connected descriptor in a LocalPipe
 * whose transfers respect a deadline. local_ipc_folders lists the folders to look in, and
 * open_local_pipe connects to a socket path and rejects a peer running as another user.
 * UnixPipe::transfer does one nonblocking send or recv, and waits through wait_ready whenever the
 * socket is not ready. Each UnixPipe owns its descriptor and closes it when destroyed.
 */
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

class UnixPipe final : public LocalPipe {
  public:
    explicit UnixPipe(int fd) : fd_(fd) {}
    ~UnixPipe() override { ::close(fd_); }

  private:
    // Moves up to `size` bytes and returns as soon as any move, so a short count is possible, and
    // a receive of 0 means the peer closed. On EAGAIN it waits for readiness until `deadline` and
    // retries. Running out of time sets timed_out; any other error fills `error`.
    Transfer transfer(bool write, char* buffer, std::size_t size,
                      std::chrono::steady_clock::time_point deadline) override {
        Transfer out;
        for (;;) {
            // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE, and MSG_DONTWAIT
            // makes each call nonblocking without changing the descriptor's flags.
            const ssize_t n = write ? ::send(fd_, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                    : ::recv(fd_, buffer, size, MSG_DONTWAIT);
            if (n >= 0) {
                out.bytes = static_cast<std::size_t>(n);
                return out;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) break;
            const auto ready = linux_poll::wait_ready(fd_, write ? POLLOUT : POLLIN, deadline);
            if (ready == linux_poll::Ready::failed) break;
            if (ready == linux_poll::Ready::timed_out) {
                out.timed_out = true;
                return out;
            }
        }
        // errno here comes from send, recv or poll, whichever ended the loop.
        out.error = std::strerror(errno);
        return out;
    }

    int fd_;
};

// Gives the first named variable that is set and not empty, else null; an empty value counts as
// unset.
const char* first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return nullptr;
}

}  // namespace

// For example, with XDG_RUNTIME_DIR=/run/x and sandboxed {"app/y"} it gives {"/run/x/",
// "/run/x/app/y/"}. The base always comes first, and every entry ends in '/'.
std::vector<std::string> local_ipc_folders(std::initializer_list<std::string_view> sandboxed) {
    const char* dir = first_set({"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"});
    std::string base = dir != nullptr ? dir : "/tmp";
    // base is never empty here, because a chosen variable is non-empty and the fallback is /tmp.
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
    // The path plus a terminating zero must fit, and the zeroed struct supplies that terminator.
    if (path.size() >= sizeof(addr.sun_path)) return nullptr;
    std::memcpy(addr.sun_path, path.data(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // Wrapping the descriptor before connect lets the destructor close it on every failing return
    // below.
    auto pipe = std::make_unique<UnixPipe>(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return nullptr;
    // The temporary folders are shared: a socket another user put there is not our Discord.
    ucred peer{};
    socklen_t len = sizeof(peer);
    // SO_PEERCRED reports the peer process's user. If it cannot be read or does not match, the
    // socket is refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
        return nullptr;
    }
    return pipe;
}

}  // namespace orven::platform
