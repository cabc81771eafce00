#pragma once
// A local IPC endpoint of another program on this machine: a named pipe on Windows, a Unix
// socket on Linux.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orven::platform {

class LocalPipe {
  public:
    virtual ~LocalPipe() = default;
    // Writes every byte; false with `error` set when the peer is gone. Never raises SIGPIPE.
    virtual bool write_all(std::string_view data, std::string& error) = 0;
    // Reads exactly `size` bytes within `timeout`; false with `error` set on an early end,
    // a failure or the time running out.
    virtual bool read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout,
                            std::string& error) = 0;
};

// Where an endpoint called `name` lives: "\\?\pipe\NAME" on Windows; on Linux NAME in the first
// of $XDG_RUNTIME_DIR, $TMPDIR, $TMP, $TEMP that is set, else /tmp.
std::string local_ipc_path(std::string_view name);

// Opens an existing endpoint. Nothing when it is absent or, on Linux, served by another user.
std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path);

}  // namespace orven::platform
