#pragma once
// A local IPC endpoint of another program on this machine: a named pipe on Windows, a Unix
// socket on Linux.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

// A byte stream to the endpoint. The loops over the stream are shared; each system supplies
// one bounded transfer.
class LocalPipe {
  public:
    LocalPipe() = default;
    virtual ~LocalPipe() = default;
    LocalPipe(const LocalPipe&) = delete;
    LocalPipe& operator=(const LocalPipe&) = delete;
    // Writes every byte within 5 s in all, else gives up. Never raises SIGPIPE. On a failure
    // `cut_short` says whether the peer may hold part of the data or stopped reading (the
    // time-out): whatever is written after it would not line up with what the peer expects.
    Outcome write_all(std::string_view data, bool& cut_short);
    // Reads exactly `size` bytes within `timeout`; fails on an early end, a failure or the time
    // running out.
    Outcome read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout);

  protected:
    struct Transfer {
        std::size_t bytes = 0;   // moved before it ended, also on a time-out
        bool timed_out = false;  // `deadline` passed first
        std::string error;       // the system's text of a failure
    };
    // One read (or write) of at most `size` bytes, waiting no later than `deadline`. A read of
    // 0 bytes without a failure is the peer's end.
    virtual Transfer transfer(bool write, char* buffer, std::size_t size,
                              std::chrono::steady_clock::time_point deadline) = 0;
};

// The folders a program's endpoints may live in, in the order to try them, each ending in its
// separator. Windows: "\\?\pipe\". Linux: the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP
// that is set, else /tmp; then each of `sandboxed` under it, where a Flatpak or Snap build of
// the program serves its endpoints.
std::vector<std::string> local_ipc_folders(std::initializer_list<std::string_view> sandboxed);

// Opens an existing endpoint. Nothing when it is absent or, on Linux, served by another user.
std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path);

}  // namespace orven::platform
