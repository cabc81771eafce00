#include "platform/ipc.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A peer that stops reading must not hold a command on the main thread for longer.
constexpr std::chrono::seconds kWriteTimeout{5};

// The pipe is opened for overlapped I/O so that every read and write can be given up at a
// deadline: a pipe opened as a plain file has no time-outs of its own.
class NamedPipe : public LocalPipe {
  public:
    explicit NamedPipe(HANDLE handle)
        : handle_(handle), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~NamedPipe() override {
        CloseHandle(handle_);
        if (event_ != nullptr) CloseHandle(event_);
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    PipeWrite write_all(std::string_view data) override {
        PipeWrite out;
        const auto deadline = Clock::now() + kWriteTimeout;
        while (out.written < data.size()) {
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(data.size() - out.written, 1u << 20));
            const Transfer t =
                transfer(true, const_cast<char*>(data.data()) + out.written, chunk, deadline);
            out.written += t.bytes;
            if (t.timed_out) {
                out.timed_out = true;
                out.error = "write timed out";
                return out;
            }
            if (!t.error.empty()) {
                out.error = t.error;
                return out;
            }
        }
        return out;
    }

    Outcome read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) override {
        std::string error;
        if (read_into(out, size, timeout, error)) return Outcome::done();
        return Outcome::failed(error);
    }

  private:
    bool read_into(char* out, std::size_t size, std::chrono::milliseconds timeout,
                   std::string& error) {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < size) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 20));
            const Transfer t = transfer(false, out + got, want, deadline);
            got += t.bytes;
            if (t.timed_out) {
                error = "read timed out";
                return false;
            }
            if (!t.error.empty()) {
                error = t.error;
                return false;
            }
            if (t.bytes == 0) {
                error = "the pipe closed";
                return false;
            }
        }
        return true;
    }

  private:
    struct Transfer {
        DWORD bytes = 0;
        bool timed_out = false;
        std::string error;
    };

    // One overlapped ReadFile or WriteFile, cancelled when the deadline passes first. What
    // moved before the cancel is still counted.
    Transfer transfer(bool write, char* buffer, DWORD size, Clock::time_point deadline) {
        Transfer out;
        if (event_ == nullptr) {
            out.error = windows_error_text(GetLastError());
            return out;
        }
        OVERLAPPED ov{};
        ov.hEvent = event_;
        ResetEvent(event_);
        const BOOL done = write ? WriteFile(handle_, buffer, size, nullptr, &ov)
                                : ReadFile(handle_, buffer, size, nullptr, &ov);
        if (!done && GetLastError() != ERROR_IO_PENDING) {
            out.error = windows_error_text(GetLastError());
            return out;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD wait_ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        if (WaitForSingleObject(event_, wait_ms) != WAIT_OBJECT_0) {
            CancelIoEx(handle_, &ov);
            out.timed_out = true;
        }
        if (GetOverlappedResult(handle_, &ov, &out.bytes, TRUE)) {
            out.timed_out = false;  // it finished, perhaps while being cancelled
        } else if (const DWORD code = GetLastError(); code != ERROR_OPERATION_ABORTED) {
            out.timed_out = false;
            out.error = windows_error_text(code);
        }
        return out;
    }

    HANDLE handle_;
    HANDLE event_;
};

}  // namespace

std::vector<std::string> local_ipc_folders(std::initializer_list<std::string_view>) {
    return {"\\\\?\\pipe\\"};
}

std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path) {
    const HANDLE handle = CreateFileW(widen(path).c_str(), FILE_READ_DATA | FILE_WRITE_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<NamedPipe>(handle);
}

}  // namespace orven::platform
