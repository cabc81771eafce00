#pragma once
// UTF-8 and the system's UTF-16, as every call of the Windows API wants them.

#include <windows.h>

#include <string>
#include <string_view>

namespace orven::platform {

// `code_page`: what the bytes are in (a console tool may write the OEM code page). Text the
// code page cannot take gives an empty string.
inline std::wstring widen(std::string_view text, UINT code_page = CP_UTF8) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace orven::platform
