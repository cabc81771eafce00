#include "platform/ipc.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

class NamedPipe : public LocalPipe {
  public:
    explicit NamedPipe(HANDLE handle) : handle_(handle) {}
    ~NamedPipe() override { CloseHandle(handle_); }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool write_all(std::string_view data, std::string& error) override {
        while (!data.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 20));
            DWORD written = 0;
            if (!WriteFile(handle_, data.data(), chunk, &written, nullptr)) {
                error = windows_error_text(GetLastError());
                return false;
            }
            data.remove_prefix(written);
        }
        return true;
    }

    // A pipe opened as a plain file has no read time-out: wait on what PeekNamedPipe reports,
    // so a silent peer cannot hold start-up.
    bool read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout,
                    std::string& error) override {
        const auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < size) {
            DWORD available = 0;
            if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
                error = windows_error_text(GetLastError());
                return false;
            }
            if (available == 0) {
                if (Clock::now() >= deadline) {
                    error = "read timed out";
                    return false;
                }
                Sleep(10);
                continue;
            }
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, available));
            DWORD n = 0;
            if (!ReadFile(handle_, out + got, want, &n, nullptr)) {
                error = windows_error_text(GetLastError());
                return false;
            }
            if (n == 0) {
                error = "the pipe closed";
                return false;
            }
            got += n;
        }
        return true;
    }

  private:
    HANDLE handle_;
};

std::wstring widen(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            size);
    return out;
}

}  // namespace

std::string local_ipc_path(std::string_view name) {
    return "\\\\?\\pipe\\" + std::string(name);
}

std::unique_ptr<LocalPipe> open_local_pipe(const std::string& path) {
    const HANDLE handle = CreateFileW(widen(path).c_str(), FILE_READ_DATA | FILE_WRITE_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<NamedPipe>(handle);
}

}  // namespace orven::platform
