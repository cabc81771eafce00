#include <windows.h>
#include <winhttp.h>

#include "platform/http.hpp"

namespace orven::platform {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string last_error(const char* step) { return std::string(step) + " failed: error " + std::to_string(GetLastError()); }

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

}  // namespace

HttpResult http_get(const std::string& url,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::chrono::milliseconds timeout, std::size_t max_body) {
    HttpResult result;
    const std::wstring wurl = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {};
    wchar_t path[4096] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 4096;
    wchar_t extra[4096] = {};
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 4096;
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts)) {
        result.error = last_error("WinHttpCrackUrl");
        return result;
    }
    const auto deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    const int ms = static_cast<int>(timeout.count());
    Handle session{WinHttpOpen(L"OrvenLauncher", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) {
        result.error = last_error("WinHttpOpen");
        return result;
    }
    WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
    Handle connection{WinHttpConnect(session.h, host, parts.nPort, 0)};
    if (!connection.h) {
        result.error = last_error("WinHttpConnect");
        return result;
    }
    const std::wstring object = std::wstring(path) + extra;
    Handle request{WinHttpOpenRequest(connection.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) {
        result.error = last_error("WinHttpOpenRequest");
        return result;
    }
    std::wstring header_text;
    for (const auto& [name, value] : headers) header_text += widen(name + ": " + value + "\r\n");
    if (!WinHttpSendRequest(request.h, header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
                            header_text.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
        result.error = last_error("WinHttpSendRequest");
        return result;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    for (;;) {
        if (GetTickCount64() > deadline) {
            result.error = "Operation timed out";
            return result;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.h, &available)) {
            result.error = last_error("WinHttpQueryDataAvailable");
            return result;
        }
        if (available == 0) break;
        if (available > max_body - result.body.size()) {
            result.error = "reply body too large";
            return result;
        }
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!WinHttpReadData(request.h, chunk.data(), available, &read)) {
            result.error = last_error("WinHttpReadData");
            return result;
        }
        result.body.append(chunk.data(), read);
    }
    result.ok = true;
    result.status = static_cast<long>(status);
    return result;
}

}  // namespace orven::platform
