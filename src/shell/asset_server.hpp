#pragma once
// The page's files over plain HTTP on a loopback port, for a web view without custom schemes:
// GET and HEAD of the exact asset paths, one request per connection, nothing else behind it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/tcp.hpp"
#include "shell/assets.hpp"

namespace orven {

// Caps on what a request may send before its answer; past them it is refused.
inline constexpr std::size_t kMaxRequestLine = 2048;
inline constexpr std::size_t kMaxRequestHead = 8192;  // request line, headers, blank line
inline constexpr std::size_t kMaxHeaderCount = 64;

struct HttpRequest {
    std::string method;  // "GET" or "HEAD"
    std::string path;    // the target without its query
    std::string host;    // the Host header
};

// A refused request: the status to answer with.
struct HttpRefusal {
    int status;
};

// Reads one complete request head (everything up to and including the blank line, CRLF line
// ends only). Refuses with 400 (malformed, a body announced, a folded or duplicate Host line),
// 405 (a method other than GET or HEAD), 414 (request line too long), 431 (head too long or too
// many headers) or 505 (an HTTP version other than 1.0 and 1.1).
std::variant<HttpRequest, HttpRefusal> parse_request_head(std::string_view head);

// The whole answer to a request for `expected_host` ("127.0.0.1:<port>"): the asset with its
// type, 404 for any other path, 421 for another Host (a page of another name that resolves
// here reads nothing).
std::string http_response(const std::variant<HttpRequest, HttpRefusal>& request,
                          const AssetTable& table, std::string_view expected_host);

// How long a connection may live, and how many are served at once.
struct ConnectionLimits {
    // The request head must be complete this soon after the connection is taken up: the web
    // engine on this machine sends it at once, so only a stalled or trickling peer needs more.
    std::chrono::milliseconds head{2000};
    // Head, answer and drain together: one deadline for the whole connection.
    std::chrono::milliseconds whole{10000};
    // Connections served at the same time; the others wait their turn in arrival order.
    std::size_t workers = 16;
};

// Reads one request from the connection, answers it, and drains what the peer still sends,
// all before the connection's deadline.
void serve_connection(platform::TcpStream& stream, const AssetTable& table,
                      std::string_view expected_host, const ConnectionLimits& limits = {});

// Accepts connections on a loopback listener until destroyed and serves them on a fixed set
// of threads; a connection that finds them all busy waits in a queue, never dropped.
class AssetServer {
  public:
    // Throws std::runtime_error with the system's reason when it cannot listen.
    explicit AssetServer(const AssetTable& table, ConnectionLimits limits = {});
    ~AssetServer();
    AssetServer(const AssetServer&) = delete;
    AssetServer& operator=(const AssetServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
};

}  // namespace orven
