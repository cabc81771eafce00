#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/http_fetch.hpp"
#include "platform/windows/wide_text.hpp"

namespace orven::platform {
namespace {

std::string last_error(const char* step) {
    return std::string(step) + " failed: error " + std::to_string(GetLastError());
}

constexpr const char* kTimedOut = "Operation timed out";

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// Takes a piece of the body; false: the caller has gone, stop.
using Deliver = std::function<bool(std::string_view, long, const std::optional<std::uint64_t>&)>;

// The exchange itself. With a deadline (0: none) every blocking step gets only the time left.
void exchange(const HttpRequest& request, ULONGLONG deadline, const Deliver& deliver,
              HttpFetched& result) {
    const std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
        result.error = last_error("WinHttpCrackUrl");
        return;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        result.error = "only http and https addresses are fetched";
        return;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    // The time left for the next step, at least 1 ms; false once the deadline has passed.
    int left = 0;
    const auto time_left = [&] {
        if (deadline == 0) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            result.error = kTimedOut;
            return false;
        }
        left = static_cast<int>(deadline - now);
        return true;
    };

    const std::wstring agent =
        request.user_agent.empty() ? L"OrvenLauncher" : widen(request.user_agent);
    Handle session{WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) {
        result.error = last_error("WinHttpOpen");
        return;
    }
    // Only http and https, also when redirected (WinHTTP knows no other scheme).
    Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) {
        result.error = last_error("WinHttpConnect");
        return;
    }
    Handle req{
        WinHttpOpenRequest(connection.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
    if (!req.h) {
        result.error = last_error("WinHttpOpenRequest");
        return;
    }
    // The stall limit holds each wait for the answer's bytes, unless the deadline comes first.
    const int stall = static_cast<int>(request.stall.count());
    bool stall_bound = false;
    const auto limit_steps = [&] {
        if (!time_left()) return false;
        stall_bound = stall > 0 && (deadline == 0 || stall < left);
        if (deadline != 0)
            WinHttpSetTimeouts(req.h, left, left, left, stall_bound ? stall : left);
        else if (stall_bound)
            WinHttpSetTimeouts(req.h, 0, 60000, 30000, stall);  // WinHTTP's defaults but the last
        return true;
    };
    // A failed wait for the answer: past the stall limit it is a stall.
    const auto receive_failed = [&](const char* step) {
        if (stall_bound && GetLastError() == ERROR_WINHTTP_TIMEOUT) {
            result.stalled = true;
            result.error = stall_error(request.stall);
        } else {
            result.error = last_error(step);
        }
    };
    std::wstring header_text;
    for (const auto& [name, value] : request.headers)
        header_text += widen(name + ": " + value + "\r\n");
    if (!limit_steps()) return;
    if (!WinHttpSendRequest(
            req.h, header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
            header_text.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        result.error = last_error("WinHttpSendRequest");
        return;
    }
    if (!limit_steps()) return;
    if (!WinHttpReceiveResponse(req.h, nullptr)) return receive_failed("WinHttpReceiveResponse");
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    wchar_t length_text[64] = {};
    size = sizeof length_text - sizeof(wchar_t);
    if (WinHttpQueryHeaders(req.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            length_text, &size, WINHTTP_NO_HEADER_INDEX)) {
        result.content_length = plain_decimal_length(narrow(length_text));
    }
    const auto too_large = [&] {
        result.too_large = true;
        result.error = "reply body too large";
        result.body.clear();
    };
    if (result.content_length && *result.content_length > request.max_body) return too_large();
    for (;;) {
        if (!limit_steps()) return;
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(req.h, &available))
            return receive_failed("WinHttpQueryDataAvailable");
        if (available == 0) break;
        if (available > request.max_body - result.body.size()) return too_large();
        const std::size_t at = result.body.size();
        result.body.resize(at + available);
        DWORD read = 0;
        if (!WinHttpReadData(req.h, result.body.data() + at, available, &read))
            return receive_failed("WinHttpReadData");
        result.body.resize(at + read);
        if (read > 0 && deliver &&
            !deliver(std::string_view(result.body).substr(at), static_cast<long>(status),
                     result.content_length))
            return;
    }
    result.ok = true;
    result.status = static_cast<long>(status);
}

// What the caller and the exchange's own thread share when a deadline applies.
struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false, abandoned = false;
    HttpRequest request;
    HttpFetched result;
};

}  // namespace

HttpFetched http_fetch(const HttpRequest& request) {
    if (request.timeout.count() <= 0) {
        HttpFetched result;
        Deliver deliver;
        if (request.on_piece)
            deliver = [&](std::string_view piece, long status,
                          const std::optional<std::uint64_t>& length) {
                request.on_piece(piece, status, length);
                return true;
            };
        exchange(request, 0, deliver, result);
        if (!result.ok) result.body.clear();
        return result;
    }
    // WinHTTP's own limits apply to each step, so one slow step after another could outlast any
    // deadline. The exchange runs on a thread of its own; at the deadline the caller leaves with
    // the time-out, and the thread, whose every step is held to the time that was left, ends on
    // its own and delivers nothing more.
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    auto shared = std::make_shared<Shared>();
    shared->request = request;
    const ULONGLONG tick_deadline =
        GetTickCount64() + static_cast<ULONGLONG>(request.timeout.count());
    std::thread([shared, tick_deadline] {
        HttpFetched result;
        Deliver deliver;
        if (shared->request.on_piece)
            deliver = [shared](std::string_view piece, long status,
                               const std::optional<std::uint64_t>& length) {
                std::lock_guard lock(shared->mutex);
                if (shared->abandoned) return false;
                shared->request.on_piece(piece, status, length);
                return true;
            };
        exchange(shared->request, tick_deadline, deliver, result);
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->done = true;
        shared->ended.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->ended.wait_until(lock, deadline, [&] { return shared->done; })) {
        shared->abandoned = true;
        HttpFetched timed_out;
        timed_out.error = kTimedOut;
        return timed_out;
    }
    HttpFetched result = std::move(shared->result);
    if (!result.ok) result.body.clear();
    return result;
}

}  // namespace orven::platform
