/*
 * Finds per-user folders through the shell's known-folder lookup and this program's own path from
 * its module file name; each returns an empty Maybe when the system call fails.
 */
#include "platform/paths.hpp"

// windows.h first, for the types shlobj.h uses.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

namespace orven::platform {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    // The shell's buffer is freed on the failure path too; freeing null does nothing.
    if (SHGetKnownFolderPath(id, 0, nullptr, &raw) != S_OK) {
        CoTaskMemFree(raw);
        return std::nullopt;
    }
    std::filesystem::path p(raw);
    CoTaskMemFree(raw);
    return p;
}

}  // namespace

Maybe<std::filesystem::path> roaming_app_data_dir() {
    return known_folder(FOLDERID_RoamingAppData);
}

Maybe<std::filesystem::path> local_state_dir() {
    return known_folder(FOLDERID_LocalAppData);
}

Maybe<std::filesystem::path> executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A full buffer means the name was cut off: with 260 slots and a 300-character path, n is
        // 260, so the buffer grows to 520 and the call repeats; then n is 300 and the string is
        // trimmed to it.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

void ignore_broken_pipe() {}

}  // namespace orven::platform
