#pragma once
// A local IPC endpoint of another program on this machine: a named pipe on Windows, a Unix
// socket on Linux.

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace orven::platform {

// How a write ended. A write cut short leaves the peer holding part of what was sent.
struct PipeWrite {
    std::size_t written = 0;  // bytes the peer has taken
    bool timed_out = false;   // the peer stopped reading for longer than the write limit
    std::string error;        // empty when every byte went
    bool ok() const { return error.empty(); }
};

class LocalPipe {
  public:
    virtual ~LocalPipe() = default;
    // Writes every byte within 5 s in all, else gives up. Never raises SIGPIPE.
    virtual PipeWrite write_all(std::string_view data) = 0;
    // Reads exactly `size` bytes within `timeout`; fails on an early end, a failure or the time
    // running out.
    virtual Outcome read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) = 0;
};

// The folders a program's endpoints may live in, in the order to try them, each ending in its
// separator. Windows: "\\?\pipe\". Linux: the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP
// that is set, else /tmp; then each of `sandboxed` under it, where a Flatpak or Snap build of
// the program serves its endpoints.
std::vector<std::string> local_ipc_folders(std::initializer_list<std::string_view> sandboxed);

// Opens an existing endpoint. Nothing when it is absent or, on Linux, served by another user.
std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path);

}  // namespace orven::platform
