#pragma once
// Waiting for one descriptor with a deadline, through signals: the one loop the sockets share.

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace orven::platform::linux_poll {

using Clock = std::chrono::steady_clock;

enum class Ready { yes, timed_out, failed };

// `failed` leaves poll's errno in place for the caller's message.
inline Ready wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Ready::timed_out;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) return Ready::yes;
        if (ready < 0 && errno != EINTR) return Ready::failed;
    }
}

}  // namespace orven::platform::linux_poll
