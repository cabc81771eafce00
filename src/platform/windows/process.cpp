/*
 * Runs external programs for the platform layer: it captures a console tool's standard output as
 * UTF-8 text, starts a program detached, or hands a file or address to the shell's default
 * handler. Both launchers go through prepare, which resolves the program, rejects arguments that
 * hold NUL and builds one command line. Bare names are taken only from the system folders.
 * run_capture gives the child a pipe for its output and the NUL device for input and errors. It
 * reads until the pipe ends, then waits for the child to exit.
 */
#include "platform/process.hpp"

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <memory>

#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "platform/windows/error_text.hpp"
#include "platform/windows/wide_text.hpp"
#include "util/fs.hpp"

namespace orven::platform {
namespace {

// Console tools write UTF-8 or, by default, the OEM code page (cp866 on Russian systems).
std::string decode_console(const std::string& bytes) {
    // Output that is already valid UTF-8 is kept as it is. Otherwise it is read as OEM code page
    // text, and if that conversion gives nothing the bytes go through utf8_lossy.
    if (is_utf8(bytes)) return bytes;
    const std::wstring wide = widen(bytes, CP_OEMCP);
    return wide.empty() ? utf8_lossy(bytes) : narrow(wide);
}

bool is_bare_name(const std::string& program) {
    // A separator or drive colon anywhere means a path: "reg" is bare, but "C:reg.exe" and
    // ".\\reg" are not.
    return program.find_first_of("\\/:") == std::string::npos;
}

std::wstring system_folder(UINT(WINAPI* get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH];
    const UINT n = get(buffer, MAX_PATH);
    // Zero means the call failed, and a value at or above MAX_PATH is the size it would need. Both
    // give an empty string, which the caller skips.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buffer, n);
}

// A bare name is only ever taken from the system folders, never from the current folder or
// PATH, so a planted reg.exe or tasklist.exe is not run.
std::wstring resolve_program(const std::string& program) {
    if (!is_bare_name(program)) return widen(program);
    std::wstring name = widen(program);
    // "tasklist" becomes "tasklist.exe", while a name that already has a dot keeps it. The system
    // folder is tried before the Windows folder, and an empty result means neither holds the file.
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    for (const auto get : {&GetSystemDirectoryW, &GetWindowsDirectoryW}) {
        const std::wstring folder = system_folder(get);
        if (folder.empty()) continue;
        const std::wstring candidate = folder + L"\\" + name;
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
    }
    return {};
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    // Failed Windows calls report either null or INVALID_HANDLE_VALUE. Both become null, so one
    // check and reset cover every handle.
    explicit Handle(HANDLE value) : h(value == INVALID_HANDLE_VALUE ? nullptr : value) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset() {
        if (h != nullptr) CloseHandle(h);
        h = nullptr;
    }
};

// The program as application name, the command line by the CommandLineToArgvW rules.
struct Launch {
    std::wstring application;
    std::wstring command_line;
};

std::optional<Launch> prepare(const std::vector<std::string>& argv, DWORD& error) {
    // The default error covers an empty argv and a program that cannot be found.
    error = ERROR_FILE_NOT_FOUND;
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    for (const auto& arg : argv) {
        // CreateProcessW would end the command line here and drop the rest.
        if (arg.find('\0') != std::string::npos) {
            error = ERROR_INVALID_PARAMETER;
            return std::nullopt;
        }
    }
    Launch launch;
    launch.application = resolve_program(argv[0]);
    if (launch.application.empty()) return std::nullopt;
    std::vector<std::string> line = argv;
    // The child sees the resolved full path as its first argument.
    line[0] = narrow(launch.application);
    launch.command_line = widen(windows_command_line(line));
    return launch;
}

}  // namespace

Maybe<std::string> run_capture(const std::vector<std::string>& argv) {
    DWORD error = 0;
    auto launch = prepare(argv, error);
    if (!launch) return std::nullopt;

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) return std::nullopt;
    Handle read_end(read_raw), write_end(write_raw);
    // The read end stays with this process only.
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                   0, nullptr));
    if (null_device.h == nullptr) return std::nullopt;

    // Only these two handles reach the child, whatever else the launcher holds.
    HANDLE inherited[2] = {write_end.h, null_device.h};
    SIZE_T size = 0;
    // The first call only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto storage = std::make_unique<unsigned char[]>(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::nullopt;
    const bool listed =
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof inherited, nullptr, nullptr) != 0;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.h;
    startup.StartupInfo.hStdOutput = write_end.h;
    startup.StartupInfo.hStdError = null_device.h;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // If the handle list could not be set, the child is not started.
    const BOOL started =
        listed && CreateProcessW(launch->application.c_str(), launch->command_line.data(), nullptr,
                                 nullptr, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(attributes);
    // Our copy of the write end must go, or the read below never sees the end of the output.
    write_end.reset();
    null_device.reset();
    if (!started) return std::nullopt;
    Handle process(info.hProcess), thread(info.hThread);

    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    // The loop ends when ReadFile fails, which happens once every writer has closed, or when it
    // returns no bytes.
    while (ReadFile(read_end.h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        bytes.append(buffer, n);
    }
    // The exit code is not read: whatever was captured is returned once the child has ended.
    WaitForSingleObject(process.h, INFINITE);
    return decode_console(bytes);
}

Outcome spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir) {
    std::vector<std::string> argv{path_utf8(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    DWORD error = 0;
    auto launch = prepare(argv, error);
    if (!launch) return Outcome::failed(windows_error_text(error));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // An empty working folder passes null, so the child starts in this process's current folder.
    const std::wstring folder = working_dir.wstring();
    // Unlike run_capture, nothing is inherited and no creation flag is set.
    if (!CreateProcessW(launch->application.c_str(), launch->command_line.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup,
                        &info)) {
        return Outcome::failed(windows_error_text(GetLastError()));
    }
    // Not waited for: the handles go at once.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return Outcome::done();
}

Outcome open_with_system(const std::string& target) {
    // Some handlers are shell extensions that expect COM on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = widen(target);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // S_FALSE, from an earlier start on this thread, still counts as success and must be balanced;
    // a refused change of threading mode does not.
    if (SUCCEEDED(com)) CoUninitialize();
    // Values up to 32 are the shell's error codes.
    if (result > 32) return Outcome::done();
    return Outcome::failed("the system handler could not be started (shell error " +
                           std::to_string(result) + ")");
}

}  // namespace orven::platform
