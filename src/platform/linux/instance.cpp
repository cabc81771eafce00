#include "platform/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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
// A later start that puts this before its line is told at once that the knock was heard, before
// the window is asked (a start without it, of an earlier version, gets the one answer only).
constexpr char kAskHeard = '\x06';
constexpr char kHeard = '+';
// Heard within this, or the running launcher is stopped or frozen: the player is told.
constexpr std::chrono::seconds kHearing{3};
// As long the endpoint may be missing while the lock is held (a first start has it within
// moments of the lock): then the running launcher cannot be reached at all.
constexpr std::chrono::seconds kReaching{3};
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
    if (line.starts_with(kAskHeard)) {
        line.erase(0, 1);
        (void)::send(fd, &kHeard, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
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

enum class Knock {
    came_forward,
    declined,     // heard, and the window did not come (the first is ending)
    unreachable,  // no endpoint to knock on, or nobody behind it
    unheard,      // knocked, and no answer in time: stopped or frozen
};

struct KnockResult {
    Knock knock = Knock::unreachable;
    pid_t holder = 0;  // the process behind the endpoint, once reached
};

// Asks the first start to come forward.
KnockResult knock(const std::filesystem::path& endpoint, const std::string& startup_id,
                  Clock::time_point deadline) {
    const auto addr = socket_address(endpoint);
    if (!addr) return {};
    // Never blocking: a stopped first start's full queue would hold a connect for ever.
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ucred peer{};
    socklen_t len = sizeof(peer);
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
        ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        peer.uid != ::geteuid()) {
        return {};
    }
    std::string line(1, kAskHeard);
    line += startup_id.substr(0, kMaxKnock - 2);
    for (char& c : line) {
        if (c == '\n') c = ' ';
    }
    line += '\n';
    if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        return {Knock::unreachable, peer.pid};
    }
    const auto hearing = std::min(deadline, Clock::now() + kHearing);
    bool heard = false;
    char answer = 0;
    while (wait_for(fd.get(), POLLIN, heard ? deadline : hearing)) {
        const ssize_t n = ::recv(fd.get(), &answer, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n == 1 && answer == kHeard && !heard) {
            heard = true;
            continue;
        }
        // An earlier version's first start answers without the word that it heard.
        if (n == 1 && answer == kCameForward) return {Knock::came_forward, peer.pid};
        return {Knock::declined, peer.pid};
    }
    return {Knock::unheard, peer.pid};
}

std::string holder_text(pid_t pid) {
    return pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string();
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
    auto reachable_until = Clock::now() + kReaching;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            return become_first(std::move(lock), endpoint, std::move(come_forward));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return {InstanceRole::unguarded,
                    "cannot lock " + lock_path.string() + ": " + error_text()};
        }
        const auto knocked = knock(endpoint, startup_id, deadline);
        switch (knocked.knock) {
            case Knock::came_forward:
                return {InstanceRole::handed_over, "the running launcher came forward",
                        static_cast<long>(knocked.holder)};
            case Knock::unheard:
                return {InstanceRole::unanswered,
                        "the running launcher" + holder_text(knocked.holder) +
                            " does not answer: stopped or frozen",
                        static_cast<long>(knocked.holder)};
            case Knock::declined:
                // Ending: it lets the lock go in a moment, and this start runs then.
                reachable_until = Clock::now() + kReaching;
                break;
            case Knock::unreachable:
                if (Clock::now() >= reachable_until) {
                    return {InstanceRole::unanswered,
                            "the running launcher holds " + lock_path.string() +
                                " and cannot be reached at " + endpoint.string(),
                            static_cast<long>(knocked.holder)};
                }
                break;
        }
        if (Clock::now() >= deadline) {
            return {InstanceRole::unanswered,
                    "the running launcher" + holder_text(knocked.holder) +
                        " neither came forward nor ended in time",
                    static_cast<long>(knocked.holder)};
        }
        std::this_thread::sleep_for(kRetry);
    }
}

}  // namespace orven::platform
