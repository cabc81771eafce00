/*
 * Asks FormatMessageW for the system text of a code, letting it allocate the buffer that LocalFree
 * releases. The text is converted to UTF-8 and stripped of trailing line breaks, spaces and full
 * stops, and falls back to "error <code>" when none comes.
 */
#pragma once
// The system's own description of a Win32 or Winsock error code, in UTF-8.

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.hpp"

namespace orven::platform {

inline std::string windows_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out =
        n != 0 && text != nullptr ? narrow(std::wstring_view(text, n)) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    if (out.empty()) out = "error " + std::to_string(code);
    return out;
}

}  // namespace orven::platform
