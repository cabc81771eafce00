#include "platform/installer.hpp"

// windows.h first: bcrypt.h and shellapi.h need its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"

namespace orven::platform {
// The user's temporary folder already admits only the user; CreateDirectoryW fails on an
// existing name, so a guessed name is never reused.
NewDir create_private_dir(const std::filesystem::path& dir) {
    if (CreateDirectoryW(dir.c_str(), nullptr)) return NewDir::Made;
    return GetLastError() == ERROR_ALREADY_EXISTS ? NewDir::Exists : NewDir::Failed;
}

Outcome write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Outcome::failed(windows_error_text(GetLastError()));
    bool ok = true;
    while (ok && !bytes.empty()) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        ok = WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
        if (ok) bytes.remove_prefix(written);
    }
    DWORD error = ok ? 0 : GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        error = GetLastError();
    }
    return ok ? Outcome::done() : Outcome::failed(windows_error_text(error));
}

namespace {

class WindowsHeldFile : public HeldFile {
  public:
    explicit WindowsHeldFile(HANDLE file) : file_(file) {}
    ~WindowsHeldFile() override { CloseHandle(file_); }
    WindowsHeldFile(const WindowsHeldFile&) = delete;
    WindowsHeldFile& operator=(const WindowsHeldFile&) = delete;

  private:
    HANDLE file_;
};

bool holds_exactly(HANDLE file, std::string_view bytes) {
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) return false;
        if (n == 0) return bytes.empty();
        if (n > bytes.size() || std::string_view(buffer, n) != bytes.substr(0, n)) return false;
        bytes.remove_prefix(n);
    }
}

}  // namespace

std::unique_ptr<HeldFile> write_held_file(const std::filesystem::path& path,
                                          std::string_view bytes) {
    if (!write_new_file(path, bytes).ok()) return nullptr;
    // Reading is shared (the system opens the program to start it); writing, renaming and
    // deleting are not. A writer that came in between keeps this open from succeeding, and
    // what it wrote before fails the comparison.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (!holds_exactly(file, bytes)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<WindowsHeldFile>(file);
}

Outcome replace_program_file(const std::filesystem::path&, std::string_view,
                             const std::function<Outcome(const std::filesystem::path&)>&) {
    // A running program cannot be replaced here: the installer does that after it has ended.
    return Outcome::failed("the program file is replaced by its installer on this system");
}

Outcome program_file_replaceable(const std::filesystem::path&) {
    return Outcome::failed("the program file is replaced by its installer on this system");
}

// The installer's copy is the only kind there is here: none of these roads is taken.
bool on_read_only_file_system(const std::filesystem::path&) {
    return false;
}

// The package road's privileged step is Linux's alone.
Maybe<std::string> read_regular_file(const std::filesystem::path&, std::uint64_t) {
    return std::nullopt;
}

Maybe<std::filesystem::path> root_owned_program(const std::filesystem::path&) {
    return std::nullopt;
}

Maybe<std::filesystem::path> find_root_owned_program(std::string_view) {
    return std::nullopt;
}

Maybe<int> run_and_wait(const std::vector<std::string>&, const std::filesystem::path&,
                        const std::vector<std::string>*) {
    return std::nullopt;
}

Maybe<ChildExit> run_bounded(const std::vector<std::string>&, std::chrono::milliseconds) {
    return std::nullopt;
}

Outcome shell_open_program(const std::filesystem::path& program, const std::string& parameters) {
    const std::wstring params = widen(parameters);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", program.c_str(), params.c_str(), nullptr, SW_SHOW));
    // Values up to 32 are the shell's error codes.
    if (result > 32) return Outcome::done();
    return Outcome::failed("the installer could not be started (shell error " +
                           std::to_string(result) + ")");
}

std::filesystem::path msiexec_path() {
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    const std::filesystem::path system32 = n > 0 && n < MAX_PATH
                                               ? std::filesystem::path(dir)
                                               : std::filesystem::path(L"C:\\Windows\\System32");
    return system32 / L"msiexec.exe";
}

}  // namespace orven::platform
