/*
 * Fetches one URL with libcurl, following at most ten redirects and only over http and https, and
 * gathers the body into an HttpFetched. The header, body and progress callbacks share a Transfer
 * that points at the request and the result and keeps the time of the last byte. They record
 * Content-Length, enforce max_body and stop a transfer that has been silent longer than the
 * request's stall limit.
 */
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/http_fetch.hpp"

namespace orven::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    HttpFetched* result = nullptr;
    Clock::time_point last_byte = Clock::now();  // of the headers or the body
};

// Only the line's ASCII capitals are lowered, so the prefix must already be lowercase:
// "Content-Length: 12" matches "content-length:".
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.last_byte = Clock::now();
    const std::string_view line(data, size * count);
    // A status line starts the headers of the next answer (after a redirect).
    if (line.starts_with("HTTP/")) t.result->content_length.reset();
    constexpr std::string_view kLength = "content-length:";
    if (starts_with_nocase(line, kLength))
        t.result->content_length = plain_decimal_length(line.substr(kLength.size()));
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n == 0) return 0;
    t.last_byte = Clock::now();
    HttpFetched& r = *t.result;
    const std::size_t cap = t.request->max_body;
    // Rejects a piece before appending it when it would pass max_body or when the announced length
    // already does. Subtracting keeps the sum from overflowing: with cap 100 and 90 bytes held, a
    // 20-byte piece fails because 20 > 10. CURL_WRITEFUNC_ERROR makes curl_easy_perform fail, and
    // too_large selects the error text.
    if (n > cap - r.body.size() || (r.content_length && *r.content_length > cap)) {
        r.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    r.body.append(data, n);
    if (t.request->on_piece) {
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        t.request->on_piece(std::string_view(data, n), status, r.content_length);
    }
    return n;
}

// Called about once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // A non-zero return aborts the transfer; stalled then makes http_fetch report stall_error
    // instead of libcurl's abort text.
    if (Clock::now() - t.last_byte < t.request->stall) return 0;
    t.result->stalled = true;
    return 1;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpFetched http_fetch(const HttpRequest& request) {
    static CurlGlobal global;
    HttpFetched result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        result.error = "the HTTP client could not be created";
        return result;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : request.headers) {
        // On failure curl_slist_append returns null: the old list is kept and only that header is
        // lost.
        if (curl_slist* longer = curl_slist_append(list.get(), (name + ": " + value).c_str())) {
            (void)list.release();
            list.reset(longer);
        }
    }
    CURL* curl = handle.get();
    Transfer transfer{curl, &request, &result};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    if (!request.user_agent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Keeps libcurl from using signals for its time-outs, which multi-threaded programs require.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An address may come from a manifest fetched over plain HTTP: never let it name a file or
    // another protocol, directly or through a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (request.stall.count() > 0) {
        // libcurl's own low-speed limit averages over its window; this counts silence alone.
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        result.ok = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    } else {
        // A failed fetch never returns a partial body, and its error text prefers a cause recorded
        // by the callbacks over libcurl's own.
        result.body.clear();
        result.error = result.too_large   ? "reply body too large"
                       : result.stalled   ? stall_error(request.stall)
                       : error[0] != '\0' ? error
                                          : curl_easy_strerror(code);
    }
    return result;
}

}  // namespace orven::platform
