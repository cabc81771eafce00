#include "platform/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/poll_wait.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A knock is one line: the later start's activation id. Nothing longer is read.
constexpr std::size_t kMaxKnock = 512;
// A peer that connects and then says nothing holds the first start's listener no longer.
constexpr std::chrono::seconds kKnockReadLimit{2};
constexpr char kCameForward = '1';
// How often a later start looks again while the first is still starting or already ending.
constexpr std::chrono::milliseconds kRetry{50};

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

std::string error_text() {
    return std::strerror(errno);
}

// True once `fd` is ready for `events`, false when `deadline` passed or polling failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    return linux_poll::wait_ready(fd, events, deadline) == linux_poll::Ready::yes;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t len = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
    std::memcpy(addr.sun_path, text.data(), text.size());
    return addr;
}

// The folder, made for this user alone if missing; an error text when it cannot be trusted.
Outcome own_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Outcome::failed("cannot make " + folder.string() + ": " + error_text());
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return Outcome::failed("cannot read " + folder.string());
    if (!S_ISDIR(st.st_mode)) return Outcome::failed(folder.string() + " is not a folder");
    if (st.st_uid != ::geteuid())
        return Outcome::failed(folder.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return Outcome::failed("cannot close " + folder.string() + " to other users");
    }
    return Outcome::done();
}

// One knock on the first start's endpoint: the later start's line in, one byte out once the
// window came forward. Anything unreadable in time, or from another user, is dropped.
void answer_knock(int fd, const ComeForward& come_forward) {
    Descriptor peer(fd);
    if (!same_user(fd)) return;
    const auto deadline = Clock::now() + kKnockReadLimit;
    std::string line;
    char buffer[128];
    while (line.find('\n') == std::string::npos) {
        if (line.size() > kMaxKnock || !wait_for(fd, POLLIN, deadline)) return;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    line.resize(line.find('\n'));
    if (!come_forward(line)) return;
    (void)::send(fd, &kCameForward, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The first start's listener, for the rest of the process's life.
void listen_for_knocks(int listener, ComeForward come_forward) {
    std::thread([listener, come_forward = std::move(come_forward)] {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                answer_knock(fd, come_forward);
            } else if (errno != EINTR && errno != ECONNABORTED) {
                return;
            }
        }
    }).detach();
}

// Holding the lock: the endpoint of a start that ended is replaced by this one's.
InstanceClaim become_first(Descriptor lock, const std::filesystem::path& endpoint,
                           ComeForward come_forward) {
    const auto addr = socket_address(endpoint);
    (void)lock.release();  // held until the process ends
    if (!addr)
        return {InstanceRole::first, "the endpoint's path is too long: " + endpoint.string()};
    ::unlink(endpoint.c_str());
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        return {InstanceRole::first, "cannot listen on " + endpoint.string() + ": " + error_text()};
    }
    listen_for_knocks(listener.release(), std::move(come_forward));
    return {InstanceRole::first, ""};
}

// Asks the first start to come forward: true once it answered that it did.
bool knock(const std::filesystem::path& endpoint, const std::string& startup_id,
           Clock::time_point deadline) {
    const auto addr = socket_address(endpoint);
    if (!addr) return false;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
        !same_user(fd.get())) {
        return false;
    }
    std::string line = startup_id.substr(0, kMaxKnock - 1);
    for (char& c : line) {
        if (c == '\n') c = ' ';
    }
    line += '\n';
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        return false;
    }
    char answer = 0;
    while (wait_for(fd.get(), POLLIN, deadline)) {
        const ssize_t n = ::recv(fd.get(), &answer, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n == 1 && answer == kCameForward;
    }
    return false;
}

}  // namespace

Maybe<std::filesystem::path> instance_base_folder() {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache";
    return std::nullopt;
}

InstanceClaim claim_instance(const std::filesystem::path& folder, std::string_view key,
                             const std::string& startup_id, ComeForward come_forward,
                             std::chrono::milliseconds patience) {
    if (const auto owned = own_folder(folder); !owned.ok())
        return {InstanceRole::unguarded, owned.error()};
    const auto lock_path = folder / (std::string(key) + ".lock");
    const auto endpoint = folder / (std::string(key) + ".socket");
    Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        return {InstanceRole::unguarded, "cannot open " + lock_path.string() + ": " + error_text()};
    }
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            return become_first(std::move(lock), endpoint, std::move(come_forward));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return {InstanceRole::unguarded,
                    "cannot lock " + lock_path.string() + ": " + error_text()};
        }
        // No answer: the first start is not listening yet, or is ending and lets the lock go.
        if (knock(endpoint, startup_id, deadline)) {
            return {InstanceRole::handed_over, "the running launcher came forward"};
        }
        if (Clock::now() >= deadline) {
            return {InstanceRole::handed_over, "the running launcher did not answer"};
        }
        std::this_thread::sleep_for(kRetry);
    }
}

}  // namespace orven::platform
