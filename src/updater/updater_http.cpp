/*
 * Adapts the updater's HTTP request to the platform's GET. The Accept header goes first, then the
 * caller's extra headers, and a fixed user agent is added; the size cap, deadline and stall limit
 * pass straight through. Progress pieces are forwarded only for successful statuses. The
 * platform's reply flags and failures become CommandError texts, while any status, success or not,
 * is handed back for the caller to judge. status_text turns a status code into the text those
 * callers put in their error messages.
 */
#include "platform/http.hpp"
#include "updater/updater.hpp"
#include "util/command.hpp"
#include "util/version.hpp"

namespace orven::updater {
namespace {

// Built once from the running program's version, so every request names the version that is asking
// for the update.
const std::string kUserAgent = "ORVEN-Launcher-Updater/" + std::string(app_version());

}  // namespace

HttpResult http_get(const HttpRequest& request) {
    platform::HttpRequest get;
    get.url = request.url;
    get.headers.emplace_back("Accept", request.accept);
    get.headers.insert(get.headers.end(), request.headers.begin(), request.headers.end());
    get.user_agent = kUserAgent;
    // A cap of 0 leaves the platform request's own max_body as it was, rather than setting it to
    // zero.
    if (request.max_body != 0) get.max_body = request.max_body;
    get.timeout = request.timeout;
    get.stall = request.stall;
    if (request.on_piece) {
        // The body of a failed answer is of no use, and no progress is reported for it.
        get.on_piece = [&](std::string_view piece, long status,
                           const std::optional<std::uint64_t>& length) {
            if (status >= 200 && status <= 299) request.on_piece(piece, length);
        };
    }
    platform::HttpReply answer;
    const platform::Outcome got = platform::http_get(get, answer);
    // Checked before the stall and the general outcome, so an oversized body is reported with the
    // limit in bytes and not with the platform's generic failure text.
    if (answer.too_large) {
        throw CommandError(request.what + " is larger than the limit of " +
                           std::to_string(request.max_body) + " bytes");
    }
    if (answer.stalled) throw CommandError(request.what + " stalled: " + got.error());
    // Only transport failures end here, with the URL and the platform's message; a 404 or 500 is
    // still returned as a result.
    if (!got.ok())
        throw CommandError("error sending request for url (" + request.url + "): " + got.error());
    return {answer.status, answer.content_length, std::move(answer.body)};
}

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
    // A linear search of the table: 404 gives "404 Not Found", while a code that is not listed,
    // such as 299, gives just "299".
    for (const auto& [code, reason] : kReasons) {
        if (code == status) return std::to_string(status) + " " + reason;
    }
    return std::to_string(status);
}

}  // namespace orven::updater
