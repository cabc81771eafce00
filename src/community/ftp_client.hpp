#pragma once
// A small synchronous FTP client: plain TCP, passive data connections, no TYPE command, and a
// time-out on every wait.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp.hpp"

namespace orven {

// The client's error; the text names what went wrong and, for a refusal, the server's line.
struct FtpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server answered, with a code other than the one the step needs.
struct FtpRefusal : FtpError {
    FtpRefusal(const std::string& text, int code) : FtpError(text), code(code) {}
    int code;
};

struct FtpReply {
    int code = 0;
    std::vector<std::string> lines;  // without line ends; a one-line reply has one
    // "530 Login incorrect." — the last line, which carries the code and the final text.
    std::string summary() const { return lines.empty() ? std::string() : lines.back(); }
};

// Collects the lines of one reply, multi-line replies ("123-" ... "123 ") included.
class FtpReplyParser {
  public:
    // Takes one line without its line end; gives the reply once it is complete.
    // Throws FtpError on a line that cannot start a reply.
    std::optional<FtpReply> feed(std::string line);

  private:
    FtpReply pending_;
    bool open_ = false;
};

// h1,h2,h3,h4,p1,p2 of a 227 reply; the port p1 * 256 + p2. Nothing when absent.
std::optional<std::uint16_t> pasv_port(std::string_view reply_text);

// "host:port" and "[v6]:port".
struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<HostPort> parse_host_port(std::string_view address);

class FtpClient {
  public:
    // Connects and reads the greeting, which must be 220.
    FtpClient(const HostPort& server, std::chrono::milliseconds timeout);

    // USER, and PASS when the server answers 331.
    void login(const std::string& user, const std::string& password);
    // One command line and its whole reply.
    FtpReply command(std::string_view word, std::string_view argument = {});
    // The file's bytes, or nothing when the server answers RETR with 550 (which last_reply
    // then holds): no such file, or one the server cannot open.
    std::optional<std::string> retrieve(const std::string& path);
    void store(const std::string& path, std::string_view data);
    // RNFR and RNTO.
    void rename(const std::string& from, const std::string& to);
    // The names NLST gives for a folder, each as the server wrote it.
    std::vector<std::string> list_names(const std::string& folder);
    // DELE; false when it was refused or the connection failed.
    bool try_delete(const std::string& path) noexcept;
    const FtpReply& last_reply() const { return last_; }
    // Sends QUIT and ignores whatever comes back.
    void quit();

  private:
    FtpReply read_reply();
    std::string read_line();
    std::unique_ptr<platform::TcpStream> open_passive();

    std::unique_ptr<platform::TcpStream> control_;
    std::string read_data(platform::TcpStream& data);

    std::chrono::milliseconds timeout_;
    std::string buffer_;
    FtpReply last_;
};

}  // namespace orven
