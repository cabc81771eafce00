/*
 * Replaces a file's contents in one step. The data goes to a new temporary file beside the file
 * the link resolves to, is flushed to disk and is then moved over it, so readers see either the
 * old contents or all of the new. On any failure the temporary file is deleted and the target is
 * left as it was.
 */
#include "platform/replace_file.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {

Outcome failure(DWORD error) {
    return Outcome::failed(windows_error_text(error));
}

}  // namespace

Outcome replace_file(const std::filesystem::path& link, std::string_view data) {
    const auto target = link_target(link);
    if (!target) return Outcome::failed("the links from " + link.string() + " lead to no file");
    const std::filesystem::path& path = *target;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A read-only target is refused before anything is written.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return failure(ERROR_ACCESS_DENIED);
    }
    // A name left by a process that ended mid-write is passed over.
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        temp = temp_sibling(path);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name clash leads to another try; after 16 clashes in a row the call fails with
        // ERROR_FILE_EXISTS.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return failure(GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return failure(ERROR_FILE_EXISTS);
    bool ok = true;
    while (ok && !data.empty()) {
        const DWORD chunk = static_cast<DWORD>(
            std::min<std::size_t>(data.size(), std::numeric_limits<DWORD>::max()));
        DWORD written = 0;
        // WriteFile takes at most a DWORD's worth per call. A write that moves nothing counts as
        // failure, so the loop cannot spin.
        ok = WriteFile(file, data.data(), chunk, &written, nullptr) != 0 && written > 0;
        data.remove_prefix(written);
    }
    ok = ok && FlushFileBuffers(file) != 0;
    DWORD error = ok ? 0 : GetLastError();
    // A failed close is reported only when nothing failed before it.
    if (CloseHandle(file) == 0 && ok) {
        ok = false;
        error = GetLastError();
    }
    // MoveFileExW refuses to replace a read-only file, so that rule holds to the end.
    if (ok && MoveFileExW(temp.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        return failure(error);
    }
    return Outcome::done();
}

}  // namespace orven::platform
