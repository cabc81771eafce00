#include "platform/ipc.hpp"

#include <windows.h>

#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orven::platform {
namespace {

// The pipe is opened for overlapped I/O so that every read and write can be given up at a
// deadline: a pipe opened as a plain file has no time-outs of its own.
class NamedPipe final : public LocalPipe {
  public:
    explicit NamedPipe(HANDLE handle)
        : handle_(handle), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~NamedPipe() override {
        CloseHandle(handle_);
        if (event_ != nullptr) CloseHandle(event_);
    }

  private:
    // One overlapped ReadFile or WriteFile, cancelled when the deadline passes first. What
    // moved before the cancel is still counted.
    Transfer transfer(bool write, char* buffer, std::size_t size,
                      std::chrono::steady_clock::time_point deadline) override {
        Transfer out;
        if (event_ == nullptr) {
            out.error = windows_error_text(GetLastError());
            return out;
        }
        OVERLAPPED ov{};
        ov.hEvent = event_;
        ResetEvent(event_);
        const DWORD want = static_cast<DWORD>(size);
        const BOOL done = write ? WriteFile(handle_, buffer, want, nullptr, &ov)
                                : ReadFile(handle_, buffer, want, nullptr, &ov);
        if (!done && GetLastError() != ERROR_IO_PENDING) {
            out.error = windows_error_text(GetLastError());
            return out;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD wait_ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        if (WaitForSingleObject(event_, wait_ms) != WAIT_OBJECT_0) {
            CancelIoEx(handle_, &ov);
            out.timed_out = true;
        }
        DWORD moved = 0;
        const BOOL finished = GetOverlappedResult(handle_, &ov, &moved, TRUE);
        out.bytes = moved;
        if (finished) {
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
