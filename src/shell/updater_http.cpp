/*
 * Performs the updater's HTTP GET with libcurl and names status codes. http_get configures one
 * easy handle, limited to HTTP and HTTPS with redirects followed, and routes curl's callbacks into
 * a Transfer reached through their user pointer. on_header tracks the announced Content-Length of
 * the latest response, and on_body keeps and reports 2xx body pieces under the request's size cap.
 * Failures become CommandError; a non-2xx final status is returned, not thrown, with no body kept.
 */
#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "shell/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

// Sent as the User-Agent on every request, with the build's version appended.
const std::string kUserAgent = std::string("ORVEN-Launcher-Updater/") + ORVEN_VERSION;

// Per-request state the header and body callbacks share; too_large tells http_get why curl
// stopped.
struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    HttpResult result;
    bool too_large = false;
};

// Leading spaces and tabs are removed, and trailing ones with the line's CR LF: "  42\r\n" becomes
// "42".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Lowercases only the line, so prefix must be given in lowercase; a line starting
// "Content-Length:" matches "content-length:".
bool iequals_prefix(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

// Only digits count: "+5", "5 bytes" or an overflowing number is no length at all.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also rejects a value beyond the 64-bit range, such as "18446744073709551616".
    if (ec != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // curl hands over one header line per call, its CR LF included.
    const std::string_view line(data, size * count);
    // A new status line starts the headers of the next answer (after a redirect).
    if (line.starts_with("HTTP/")) t.result.content_length.reset();
    constexpr std::string_view kLength = "content-length:";
    if (iequals_prefix(line, kLength)) {
        // An unreadable value leaves the length empty rather than keeping an older one:
        // "Content-Length: 42\r\n" sets 42, "Content-Length: 4x" sets none.
        t.result.content_length = plain_decimal(trim(line.substr(kLength.size())));
    }
    // Returning anything but the full size would make curl abort the transfer.
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n == 0) return 0;
    // The body of a failed answer is of no use, and no progress must be reported for it.
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Returning n keeps the transfer going so http_get can report the real status; the bytes are
    // only discarded.
    if (status < 200 || status > 299) return n;
    // A cap of 0 means no limit. Otherwise the transfer stops once the kept body would pass the
    // cap, or at the first piece when the announced length already does: with cap 100, 90 bytes
    // kept and a 20-byte piece, 110 exceeds it.
    const std::uint64_t cap = t.request->max_body;
    if (cap != 0 && (t.result.body.size() + n > cap ||
                     (t.result.content_length && *t.result.content_length > cap))) {
        t.too_large = true;
        // Makes curl_easy_perform fail; too_large lets http_get report the size rather than a
        // write error.
        return CURL_WRITEFUNC_ERROR;
    }
    t.result.body.append(data, n);
    // Each piece is reported together with the announced total, which may be unknown.
    if (t.request->on_piece)
        t.request->on_piece(std::string_view(data, n), t.result.content_length);
    return n;
}

}  // namespace

HttpResult http_get(const HttpRequest& request) {
    // The handle is cleaned up on every way out, thrown errors included.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw CommandError("error sending request: the HTTP client could not be created");
    Transfer t;
    t.curl = curl.get();
    t.request = &request;
    char error[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    const auto add_header = [&](const std::string& line) {
        // curl_slist_append returns the list head (new for the first item, null on failure);
        // release comes first so reset never frees the head it is handed. On failure the existing
        // list is kept and that header is left out.
        if (curl_slist* list = curl_slist_append(headers.get(), line.c_str())) {
            headers.release();
            headers.reset(list);
        }
    };
    add_header("Accept: " + request.accept);
    for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent.c_str());
    // The address comes from a manifest fetched over plain HTTP: never let it name a file
    // or another protocol, directly or through a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals, which a multi-threaded program needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl writes a detailed message here on failure; the buffer lives on the stack through
    // curl_easy_perform.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    const CURLcode code = curl_easy_perform(c);
    // Checked before code, since a size stop also makes curl_easy_perform fail.
    if (t.too_large) {
        throw CommandError("the update download is larger than the limit of " +
                           std::to_string(request.max_body) + " bytes");
    }
    if (code != CURLE_OK) {
        // The detailed buffer message is preferred; curl's generic text for the code is used when
        // the buffer is empty.
        throw CommandError("error sending request for url (" + request.url + "): " +
                           (error[0] != '\0' ? std::string(error) : curl_easy_strerror(code)));
    }
    // Read only after success, so a 404 reaches the caller as status 404, not as an error.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.result.status);
    return std::move(t.result);
}

// Looks the code up in the table: 404 gives "404 Not Found", while a code absent from it, such as
// 299, gives just "299".
std::string status_text(long status) {
    static const std::pair<long, const char*> kReasons[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, reason] : kReasons) {
        if (code == status) return std::to_string(status) + " " + reason;
    }
    return std::to_string(status);
}

}  // namespace orven::updater
