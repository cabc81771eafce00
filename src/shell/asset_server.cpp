/*
 * Serves the embedded page files over HTTP/1.0 and 1.1 on a loopback port, one request per
 * connection. The acceptor thread moves accepted connections into a bounded queue, and a fixed
 * pool of serving threads takes them oldest first. Each connection goes through serve_connection:
 * it reads the head under a deadline, parse_request_head turns it into a request or a refusal, and
 * http_response builds the full answer through load_asset; any remaining input is then drained.
 * The table, the limits, the listener, the host string and the queue live in one Shared object
 * guarded by one mutex and one condition variable, which every thread keeps alive through its own
 * shared_ptr.
 */
#include "shell/asset_server.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace orven {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCrlf = "\r\n";
constexpr auto kIoTimeout = 5s;
// Accepted connections waiting for a thread; past this many the listener stops accepting for
// a while and the rest wait in the system's own backlog.
constexpr std::size_t kMaxWaiting = 256;
// What a peer may still send after its answer before the connection is closed anyway.
constexpr std::size_t kMaxDrain = 64 * 1024;

// Letters, digits and the listed punctuation are the only characters a method or a header name may
// hold; space, colon, control bytes and non-ASCII bytes all fail.
bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_tchar(c)) return false;
    }
    return true;
}

// Only A–Z is folded, so every other byte, including non-ASCII, compares exactly.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Used for header names and the Host value: "HOST" equals "host", but "Host" and "Hosts" differ by
// length at once.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Strips only spaces and tabs from both ends, so "  a b \t" becomes "a b" and inner whitespace
// stays.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Every CR is followed by LF and every LF follows a CR.
bool crlf_only(std::string_view head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) return false;
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
    }
    return true;
}

std::variant<HttpRequest, HttpRefusal> refuse(int status) {
    return HttpRefusal{status};
}

// Any status not listed, such as 500, still gets a reason phrase: "Error".
const char* reason_for(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 414:
            return "URI Too Long";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

// `extra` is spliced in as whole header lines, so it must end in CRLF itself, as plain_answer's
// Allow line does.
std::string head_for(int status, std::string_view type, std::size_t length,
                     std::string_view extra = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_for(status) + "\r\n";
    head += "Content-Type: " + std::string(type) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
    // Only the launcher's own page may embed these: a web site cannot load the logo to learn
    // that the launcher runs.
    head += "Cross-Origin-Resource-Policy: same-origin\r\n";
    head += extra;
    // The connection is always closed after one answer, so the peer never waits for a second
    // response.
    head += "Connection: close\r\n\r\n";
    return head;
}

// The body is the reason plus a newline, so 404 gives "Not Found\n", 10 bytes, and Content-Length
// 10 is sent even when a HEAD answer leaves the body out.
std::string plain_answer(int status, bool with_body) {
    const std::string body = std::string(reason_for(status)) + "\n";
    const std::string_view allow = status == 405 ? "Allow: GET, HEAD\r\n" : "";
    return head_for(status, "text/plain; charset=utf-8", body.size(), allow) +
           (with_body ? body : "");
}

}  // namespace

// The order of checks decides the status. A head with no CRLF at all gets 414 when it is over 2048
// bytes (for example 3000) and 400 when it is short (for example 100). A request line over the
// limit gets 414 before the head size can give 431.
std::variant<HttpRequest, HttpRefusal> parse_request_head(std::string_view head) {
    const auto line_end = head.find(kCrlf);
    if (line_end == std::string_view::npos) {
        return refuse(head.size() > kMaxRequestLine ? 414 : 400);
    }
    if (line_end > kMaxRequestLine) return refuse(414);
    if (head.size() > kMaxRequestHead) return refuse(431);
    // The head must end exactly at its blank line, and every CR and LF must pair up, so each line
    // split below ends in CRLF and the header loop's find always succeeds.
    if (!head.ends_with("\r\n\r\n") || !crlf_only(head)) return refuse(400);

    // The request line: exactly three parts, single spaces.
    const std::string_view line = head.substr(0, line_end);
    // "GET / HTTP/1.1" splits into three parts; a trailing space or a doubled space leaves an
    // extra space after the second one and is refused.
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return refuse(400);
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!is_token(method)) return refuse(400);
    // "HTTP/2.0" has the shape of a version and gets 505; "HTTP/1.10" or "FOO" are not versions at
    // all and get 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        const bool looks_like_http = version.size() == 8 && version.starts_with("HTTP/") &&
                                     is_digit(version[5]) && version[6] == '.' &&
                                     is_digit(version[7]);
        return refuse(looks_like_http ? 505 : 400);
    }
    if (target.empty() || target.front() != '/') return refuse(400);
    // Bytes of 0x80 and above are refused either way: where char is signed they are negative and
    // fail the first test, otherwise the second.
    for (char c : target) {
        if (c <= 0x20 || c >= 0x7f || c == '#') return refuse(400);
    }

    HttpRequest request;
    // The query is dropped and nothing is decoded or normalised: "/app.js?v=3" looks up "/app.js",
    // while "/%61pp.js" matches no key.
    request.path = std::string(target.substr(0, target.find('?')));
    bool host_seen = false;
    std::size_t count = 0;
    std::size_t at = line_end + kCrlf.size();
    for (;;) {
        const auto end = head.find(kCrlf, at);
        const std::string_view field = head.substr(at, end - at);
        at = end + kCrlf.size();
        if (field.empty()) break;  // the blank line that ends the head
        // The 65th header line gives 431.
        if (++count > kMaxHeaderCount) return refuse(431);
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) return refuse(400);
        const std::string_view name = field.substr(0, colon);
        if (!is_token(name)) return refuse(400);  // also a folded line or space before the colon
        const std::string_view value = trim(field.substr(colon + 1));
        for (char c : value) {
            const auto u = static_cast<unsigned char>(c);
            // Tab is the only control byte allowed in a value; bytes of 0x80 and above pass
            // because u is unsigned.
            if ((u < 0x20 && c != '\t') || u == 0x7f) return refuse(400);
        }
        if (equals_ignoring_case(name, "Host")) {
            if (host_seen) return refuse(400);
            host_seen = true;
            request.host = std::string(value);
        } else if (equals_ignoring_case(name, "Content-Length")) {
            // Only the exact value "0" is accepted; "00" or " 1" (after trimming) are refused.
            if (value != "0") return refuse(400);  // these requests carry no body
        } else if (equals_ignoring_case(name, "Transfer-Encoding")) {
            return refuse(400);
        }
    }
    // An HTTP/1.0 request may omit Host; HTTP/1.1 must send it.
    if (!host_seen && version == "HTTP/1.1") return refuse(400);
    // The method is checked only after the whole head is valid, so a malformed POST gets 400
    // rather than 405.
    if (method != "GET" && method != "HEAD") return refuse(405);
    request.method = std::string(method);
    return request;
}

std::string http_response(const std::variant<HttpRequest, HttpRefusal>& parsed,
                          const AssetTable& table, std::string_view expected_host) {
    // A refusal always carries its body, whatever the method, because a refused head gives no
    // method to go by.
    if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
        return plain_answer(refusal->status, true);
    }
    const auto& request = std::get<HttpRequest>(parsed);
    const bool with_body = request.method == "GET";
    // An empty host, from HTTP/1.0 without a Host line or from an empty Host value, skips the
    // check.
    if (!request.host.empty() && !equals_ignoring_case(request.host, expected_host)) {
        return plain_answer(421, with_body);
    }
    const auto asset = load_asset(table, request.path);
    if (!asset) return plain_answer(404, with_body);
    // HEAD gets the same Content-Length as GET, but without the bytes.
    std::string answer = head_for(200, asset->mime_type, asset->bytes.size());
    if (with_body) answer.append(asset->bytes.begin(), asset->bytes.end());
    return answer;
}

void serve_connection(platform::TcpStream& stream, const AssetTable& table,
                      std::string_view expected_host, const ConnectionLimits& limits) {
    const auto start = std::chrono::steady_clock::now();
    // With the defaults (2000 and 10000 ms) the head must be complete within 2 s. The deadline is
    // then pushed to 10 s after the start for the answer and the drain.
    stream.set_deadline(start + std::min(limits.head, limits.whole));
    std::string head;
    char buffer[2048];
    // A slow or vanished peer, or the deadline, ends the connection: nothing more to answer.
    for (;;) {
        const auto end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Anything after the blank line, such as a second pipelined request, is cut off and
            // never answered.
            head.resize(end + 4);
            break;
        }
        // Reading stops once a limit is passed, and the partial head goes to the parser. For
        // example, 2049 bytes with no CRLF gives 414, and more than 8192 bytes with a short first
        // line gives 431. Reads come 2048 bytes at a time, so the head can pass a limit by up to
        // that much.
        const bool line_too_long =
            head.find(kCrlf) == std::string::npos && head.size() > kMaxRequestLine;
        if (line_too_long || head.size() > kMaxRequestHead) break;  // refused below
        std::size_t n = 0;
        // A count of 0 means the peer closed its side.
        if (!stream.read_some(buffer, n).ok() || n == 0) return;  // gone before it was complete
        head.append(buffer, n);
    }
    stream.set_deadline(start + limits.whole);
    if (!stream.write_all(http_response(parse_request_head(head), table, expected_host)).ok())
        return;
    (void)stream.shutdown_write();  // a peer already gone shows in the drain
    // Whatever else the peer sent is read and dropped until it closes: closing with unread
    // bytes would reset the connection and could cut the answer short.
    for (std::size_t drained = 0; drained < kMaxDrain;) {
        std::size_t n = 0;
        if (!stream.read_some(buffer, n).ok() || n == 0) break;
        drained += n;
    }
}

struct AssetServer::Shared {
    const AssetTable* table = nullptr;
    ConnectionLimits limits;
    std::unique_ptr<platform::TcpListener> listener;
    std::string host;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<platform::TcpStream>> waiting;
    bool stopping = false;

    // A serving thread: the oldest waiting connection, one after another, until the end.
    void serve() {
        // stopping is checked before the queue, so after the destructor sets it, no further queued
        // connection is taken up.
        for (;;) {
            std::unique_ptr<platform::TcpStream> connection;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [this] { return stopping || !waiting.empty(); });
                if (stopping) return;
                connection = std::move(waiting.front());
                waiting.pop_front();
            }
            // A single condition variable serves both sides, so notify_all is needed to reach the
            // acceptor waiting for room, not only other workers.
            changed.notify_all();  // room in the queue for the acceptor
            serve_connection(*connection, *table, host, limits);
        }
    }

    // The acceptor takes a connection only while fewer than kMaxWaiting are queued, so the queue
    // never holds more than 256. Each accept waits at most 200 ms, so stopping is rechecked at
    // least that often; a null result (timeout or failure) just loops.
    void accept_loop() {
        for (;;) {
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [this] { return stopping || waiting.size() < kMaxWaiting; });
                if (stopping) return;
            }
            auto connection = listener->accept(200ms, kIoTimeout);
            if (!connection) continue;
            {
                std::lock_guard guard(lock);
                waiting.push_back(std::move(connection));
            }
            changed.notify_all();
        }
    }
};

AssetServer::AssetServer(const AssetTable& table, ConnectionLimits limits)
    : shared_(std::make_shared<Shared>()) {
    shared_->table = &table;
    shared_->limits = limits;
    // The listener must exist before any thread starts, because port_ and host come from it and
    // the acceptor uses it. A failure throws before any thread exists.
    if (const auto listening = platform::tcp_listen_loopback(shared_->listener); !listening.ok())
        throw std::runtime_error(listening.error());
    port_ = shared_->listener->port();
    shared_->host = "127.0.0.1:" + std::to_string(port_);
    // The serving threads keep the shared part alive: one still inside a slow connection
    // when the listener goes ends with it, not before.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits.workers); ++i) {
        std::thread([shared = shared_] { shared->serve(); }).detach();
    }
    acceptor_ = std::thread([shared = shared_] { shared->accept_loop(); });
}

// stopping is set under the lock so that no waiter can check it and then miss the notify. Only the
// acceptor is joined, which returns within its current 200 ms accept. A serving thread finishes
// its current connection first and then sees stopping.
AssetServer::~AssetServer() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
}

std::string AssetServer::origin() const {
    return "http://" + shared_->host;
}

}  // namespace orven
