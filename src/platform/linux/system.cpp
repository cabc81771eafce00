/*
 * Answers small queries about processes, local time, random bytes and file ownership through POSIX
 * and Linux calls, each in one system call or a short retry loop.
 */
#include "platform/system.hpp"

#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

namespace orven::platform {

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

bool process_running(std::uint32_t pid) {
    // A pid of 0 would target the caller's process group. Values past pid_t's range would turn
    // negative, and kill treats negative values as groups.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 only checks for the process; EPERM means it exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

LocalTime local_time(std::chrono::system_clock::time_point at) {
    const auto since = at.time_since_epoch();
    // floor, unlike truncation, keeps the milliseconds in 0..999 for times before the epoch: -1.5
    // s gives -2 s plus 500 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm tm{};
    // On failure the result is a value-initialized LocalTime.
    if (::localtime_r(&t, &tm) == nullptr) return {};
    // tm_gmtoff is in seconds east of UTC, so 3600 becomes an offset of 60 minutes.
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count()),
            static_cast<int>(tm.tm_gmtoff / 60)};
}

Outcome random_bytes(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        // getrandom may return fewer bytes than asked, so the loop advances by the count it got.
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Outcome::failed(std::string("the system random generator failed: ") +
                                   std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return Outcome::done();
}

bool file_private_to_owner(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // stat follows links, so the link's target is what gets checked. For example, mode 0600 passes
    // and 0640 fails.
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Checks the effective user, so a setuid-root program counts as root.
bool running_as_root() {
    return ::geteuid() == 0;
}

}  // namespace orven::platform
