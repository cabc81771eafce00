// The loopback asset listener of the Windows window: its request parser (cases and a bounded
// mutation fuzz), and the listener over real sockets. Runs natively and under wine.

#include "shell/asset_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp.hpp"

namespace orven {
namespace {

using namespace std::chrono_literals;

// A table of plain (uncompressed) entries over one blob.
constexpr char kBlob[] = "<!doctype html><p>hi</p>body{}\x89PNG";
constexpr AssetEntry kEntries[] = {
    {"/assets/app.css", 24, 6, 6},
    {"/index.html", 0, 24, 24},
    {"/logo.png", 30, 4, 4},
};
const AssetTable kTable{
    reinterpret_cast<const std::uint8_t*>(kBlob), kEntries, {}, AssetCodec::None};
constexpr std::string_view kHost = "127.0.0.1:8080";

int status_of(std::string_view head) {
    const auto parsed = parse_request_head(head);
    if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) return refusal->status;
    return 200;
}

TEST(AssetRequestParser, AcceptsPlainRequestsAndRefusesTheRest) {
    struct Case {
        std::string head;
        int status;
    };
    const std::string long_path(kMaxRequestLine, 'a');
    std::string many_headers = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (std::size_t i = 0; i < kMaxHeaderCount; ++i)
        many_headers += "X-" + std::to_string(i) + ": 1\r\n";
    many_headers += "\r\n";
    const Case cases[] = {
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", 200},
        {"HEAD /index.html HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n\r\n", 200},
        {"GET /index.html?x=1 HTTP/1.0\r\n\r\n", 200},  // 1.0 may omit Host
        {"GET / HTTP/1.1\r\nhost:h\r\nContent-Length: 0\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: a\tb\r\n\r\n", 200},
        {"POST /index.html HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", 400},  // not an origin-form target
        {"DELETE / HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
        {"GET / HTTP/1.1x\r\nHost: h\r\n\r\n", 400},
        {"GET / http/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n\r\n", 400},                        // no Host
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},  // two Hosts
        {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},            // double space
        {"GET / HTTP/1.1 \r\nHost: h\r\n\r\n", 400},
        {"GET http://evil/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},  // absolute form
        {"GET /a#b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /\x80 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/1.1\nHost: h\n\n", 400},                   // bare LF
        {"GET / HTTP/1.1\r\nHost: h\r\r\n\r\n", 400},           // stray CR
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},            // space before colon
        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", 400},  // obsolete folding
        {"GET / HTTP/1.1\r\nHost: h\r\nNoColon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nX: a\x01"
         "b\r\n\r\n",
         400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\n", 400},  // no blank line
        {"", 400},
        {"GET /" + long_path + " HTTP/1.1\r\nHost: h\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(kMaxRequestHead, 'v') + "\r\n\r\n", 431},
        {many_headers, 431},
    };
    for (const auto& c : cases) EXPECT_EQ(status_of(c.head), c.status) << c.head;

    const auto parsed =
        parse_request_head("HEAD /logo.png?v=2 HTTP/1.1\r\nHOST: 127.0.0.1:1\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<HttpRequest>(parsed));
    const auto& request = std::get<HttpRequest>(parsed);
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.path, "/logo.png");
    EXPECT_EQ(request.host, "127.0.0.1:1");
}

TEST(AssetRequestParser, AnswersAssetsWithTheirTypesAnd404sTheRest) {
    const auto answer = [](const std::string& head) {
        return http_response(parse_request_head(head), kTable, kHost);
    };
    const std::string index = answer("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
    EXPECT_TRUE(index.starts_with("HTTP/1.1 200 OK\r\n")) << index;
    EXPECT_NE(index.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(index.find("\r\nContent-Length: 24\r\n"), std::string::npos);
    EXPECT_TRUE(index.ends_with("\r\n\r\n<!doctype html><p>hi</p>"));

    const std::string head = answer("HEAD /logo.png HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
    EXPECT_NE(head.find("Content-Type: image/png\r\nContent-Length: 4\r\n"), std::string::npos);
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "HEAD carries no body";

    for (const char* path : {"/", "/INDEX.HTML", "/index.html/", "/assets/", "/assets/app.css/x",
                             "/%69ndex.html", "/../index.html"}) {
        const std::string missing =
            answer(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
        EXPECT_TRUE(missing.starts_with("HTTP/1.1 404 Not Found\r\n")) << path;
    }
    EXPECT_TRUE(answer("GET /index.html HTTP/1.1\r\nHost: evil.example:8080\r\n\r\n")
                    .starts_with("HTTP/1.1 421 "));
    const std::string post = answer("POST / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(post.starts_with("HTTP/1.1 405 ")) << post;
    EXPECT_NE(post.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
}

// Mutations of valid requests never crash the parser (the sanitizer build watches memory),
// and whatever it accepts is a GET or HEAD of a path that starts with "/".
TEST(AssetRequestParser, SurvivesMutatedRequests) {
    const std::string seeds[] = {
        "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n\r\n",
        "HEAD /assets/app.css?x HTTP/1.0\r\nUser-Agent: x\r\nContent-Length: 0\r\n\r\n",
    };
    const std::string alphabet = "\r\n :/?#%\t\x01\x7f\x80GETHEADPOSTHTTP/1.0";
    std::mt19937 random(20240613);
    for (int round = 0; round < 200000; ++round) {
        std::string head = seeds[round % 2];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = head.empty() ? 0 : random() % head.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
                case 0:
                    if (!head.empty()) head[at] = c;
                    break;
                case 1:
                    head.insert(head.begin() + static_cast<long>(at), c);
                    break;
                case 2:
                    if (!head.empty()) head.erase(at, 1 + random() % 4);
                    break;
                default:
                    head.insert(at, head.substr(at, random() % 64));
                    break;
            }
        }
        const auto parsed = parse_request_head(head);
        if (const auto* request = std::get_if<HttpRequest>(&parsed)) {
            ASSERT_TRUE(request->method == "GET" || request->method == "HEAD") << head;
            ASSERT_TRUE(request->path.starts_with("/")) << head;
            ASSERT_TRUE(head.ends_with("\r\n\r\n")) << head;
        } else {
            const int status = std::get<HttpRefusal>(parsed).status;
            ASSERT_TRUE(status == 400 || status == 405 || status == 414 || status == 431 ||
                        status == 505)
                << status;
        }
        (void)http_response(parsed, kTable, kHost);
    }
}

// A connection to the server, or the test fails with the system's reason.
std::unique_ptr<platform::TcpStream> connect_to(std::uint16_t port) {
    std::unique_ptr<platform::TcpStream> stream;
    const auto connected = platform::tcp_connect("127.0.0.1", port, 5s, stream);
    EXPECT_TRUE(connected.ok()) << connected.error();
    return stream;
}

std::string exchange(std::uint16_t port, const std::string& request, bool close_write = false) {
    auto stream = connect_to(port);
    if (!stream) return {};
    EXPECT_TRUE(stream->write_all(request).ok());
    if (close_write) {
        EXPECT_TRUE(stream->shutdown_write().ok());
    }
    std::string answer;
    char buffer[4096];
    for (std::size_t n = 0; stream->read_some(buffer, n).ok() && n > 0;) answer.append(buffer, n);
    return answer;
}

TEST(AssetServer, ServesOneRequestPerConnectionOnLoopback) {
    AssetServer server(kTable);
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.origin(), "http://127.0.0.1:" + std::to_string(server.port()));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";

    const std::string css =
        exchange(server.port(), "GET /assets/app.css HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_TRUE(css.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n")) << css;
    EXPECT_TRUE(css.ends_with("\r\n\r\nbody{}"));
    // A second request on the same connection is not read: the answer ends the connection.
    const std::string two =
        exchange(server.port(), "GET /logo.png HTTP/1.1\r\n" + host +
                                    "\r\nGET /index.html HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(two.find("HTTP/1.1", 1), std::string::npos) << two;
    EXPECT_TRUE(exchange(server.port(), "GET /nothing HTTP/1.1\r\n" + host + "\r\n")
                    .starts_with("HTTP/1.1 404 "));
    // A request that never ends its head is refused once it passes the cap.
    const std::string flood =
        "GET / HTTP/1.1\r\n" + host + "X: " + std::string(kMaxRequestHead, 'a');
    EXPECT_TRUE(exchange(server.port(), flood).starts_with("HTTP/1.1 431 "));
    // A peer that leaves half way gets nothing, and the listener serves on.
    EXPECT_EQ(exchange(server.port(), "GET /index", true), "");
    EXPECT_TRUE(exchange(server.port(), "HEAD /index.html HTTP/1.1\r\n" + host + "\r\n")
                    .starts_with("HTTP/1.1 200 OK\r\n"));
}

using Clock = std::chrono::steady_clock;

// Reads until the server ends the connection; how long that took.
Clock::duration until_closed(platform::TcpStream& stream, Clock::time_point since) {
    char buffer[4096];
    // A reset ends it too.
    for (std::size_t n = 0; stream.read_some(buffer, n).ok() && n > 0;) {
    }
    return Clock::now() - since;
}

// Peers that hold a connection as long as they can: each is ended by the connection's
// deadline, not by its own goodwill.
TEST(AssetServer, EndsEverySlowPeerByTheConnectionsDeadline) {
    const ConnectionLimits limits{300ms, 1500ms, 4};
    AssetServer server(kTable, limits);
    const std::string request =
        "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;        // sent at once
        std::string trickle;      // then one byte of it every 100 ms, for ever
        Clock::duration at_most;  // the deadline that ends it, with a margin
    };
    const Case cases[] = {
        {"silent after connecting", "", "", limits.head + 700ms},
        {"a head one byte at a time", "", std::string(4096, 'G'), limits.head + 700ms},
        {"an endless body after the head", request, std::string(4096, 'x'), limits.whole + 700ms},
    };
    for (const Case& c : cases) {
        auto stream = connect_to(server.port());
        ASSERT_TRUE(stream) << c.name;
        const auto since = Clock::now();
        EXPECT_TRUE(stream->write_all(c.first).ok()) << c.name;
        std::atomic<bool> closed{false};
        std::thread trickler([&] {
            for (std::size_t i = 0; i < c.trickle.size() && !closed; ++i) {
                if (!stream->write_all(c.trickle.substr(i, 1)).ok()) return;
                std::this_thread::sleep_for(100ms);
            }
        });
        const auto took = until_closed(*stream, since);
        closed = true;
        trickler.join();
        EXPECT_LE(took, c.at_most) << c.name;
    }
}

// More stalled peers than serving threads: a request behind them waits its turn in the queue
// and is answered once the head deadline has ended the stalled ones, not dropped.
TEST(AssetServer, SixteenStalledPeersDoNotKeepThePageUnanswered) {
    const ConnectionLimits limits{500ms, 5s, 16};
    AssetServer server(kTable, limits);
    std::vector<std::unique_ptr<platform::TcpStream>> stalled;
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(connect_to(server.port()));
        ASSERT_TRUE(stalled.back());
        EXPECT_TRUE(stalled.back()->write_all("GET /index").ok());
    }
    std::this_thread::sleep_for(100ms);  // every thread is busy with one of them
    const auto since = Clock::now();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    for (const char* path : {"/index.html", "/assets/app.css", "/logo.png"}) {
        const std::string answer =
            exchange(server.port(), std::string("GET ") + path + " HTTP/1.1\r\n" + host + "\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << path << ": " << answer;
        EXPECT_NE(answer.find("\r\nCross-Origin-Resource-Policy: same-origin\r\n"),
                  std::string::npos);
    }
    EXPECT_LE(Clock::now() - since, 2 * limits.head + 1s);
}

TEST(AssetServer, ListensOnOneLoopbackAddressOnly) {
    AssetServer server(kTable);
#ifndef _WIN32
    // Another loopback address of this machine reaches nothing: the socket is bound to
    // 127.0.0.1 alone, not to every address.
    std::unique_ptr<platform::TcpStream> stream;
    EXPECT_FALSE(platform::tcp_connect("127.0.0.2", server.port(), 2s, stream).ok());
#endif
    EXPECT_TRUE(connect_to(server.port()));
}

}  // namespace
}  // namespace orven
