#include "platform/ipc.hpp"

#include <algorithm>

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A peer that stops reading must not hold a command on the main thread for longer.
constexpr std::chrono::seconds kWriteTimeout{5};
// At most this much in one transfer: Windows counts in DWORD.
constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

}  // namespace

Outcome LocalPipe::write_all(std::string_view data, bool& cut_short) {
    cut_short = false;
    const auto deadline = Clock::now() + kWriteTimeout;
    std::size_t written = 0;
    while (written < data.size()) {
        const Transfer t = transfer(true, const_cast<char*>(data.data()) + written,
                                    std::min(data.size() - written, kMaxChunk), deadline);
        written += t.bytes;
        if (t.timed_out || !t.error.empty()) {
            cut_short = t.timed_out || written > 0;
            return Outcome::failed(t.timed_out ? "write timed out" : t.error);
        }
    }
    return Outcome::done();
}

Outcome LocalPipe::read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t got = 0;
    while (got < size) {
        const Transfer t = transfer(false, out + got, std::min(size - got, kMaxChunk), deadline);
        got += t.bytes;
        if (t.timed_out) return Outcome::failed("read timed out");
        if (!t.error.empty()) return Outcome::failed(t.error);
        if (t.bytes == 0) return Outcome::failed("the pipe closed");
    }
    return Outcome::done();
}

}  // namespace orven::platform
