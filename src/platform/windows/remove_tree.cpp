/*
 * Deletes a file or a whole folder tree depth first, clearing the read-only flag before each
 * delete. Junctions and other reparse points are removed as links rather than entered. A path that
 * is already gone counts as done; otherwise the first Windows error stops the walk and is
 * reported.
 */
#include "platform/remove_tree.hpp"

#include <windows.h>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {

// The standard library's walk does not know junctions and would descend through them, so the
// tree is walked here by attributes: a reparse point is removed as itself.
DWORD remove_entry(const std::wstring& path, DWORD attributes) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // DeleteFileW and RemoveDirectoryW refuse read-only entries, so the flag is dropped first.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (directory && !link) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND) return code;
        } else {
            DWORD failure = 0;
            do {
                const std::wstring name = found.cFileName;
                // In a do-while, continue still runs the condition, so the search moves past "."
                // and "..".
                if (name == L"." || name == L"..") continue;
                failure = remove_entry(path + L"\\" + name, found.dwFileAttributes);
            } while (failure == 0 && FindNextFileW(search, &found));
            FindClose(search);
            if (failure != 0) return failure;
        }
    }
    // A directory reparse point carries the directory flag, so it goes through RemoveDirectoryW,
    // which removes the link and leaves its target.
    const BOOL removed = directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return removed ? 0 : GetLastError();
}

}  // namespace

Outcome remove_tree(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // Removing something that is not there succeeds.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Outcome::done();
        return Outcome::failed(windows_error_text(code));
    }
    if (const DWORD code = remove_entry(wide, attributes); code != 0)
        return Outcome::failed(windows_error_text(code));
    return Outcome::done();
}

}  // namespace orven::platform
