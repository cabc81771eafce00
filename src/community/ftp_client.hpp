#pragma once
// A small synchronous FTP client: plain TCP, passive data connections, no TYPE command, a
// time-out on every wait, an overall deadline for each command and a cap on what it reads.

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

// What one transfer may bring: a profile is a few KiB, a folder listing a few hundred names.
inline constexpr std::size_t kFtpMaxFileBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kFtpMaxListingBytes = 4 * 1024 * 1024;

class FtpClient {
  public:
    // Connects and reads the greeting, which must be 220. `timeout` bounds each wait; one
    // command with its reply and any transfer has twice that in all, so a server that
    // trickles cannot hold the caller for ever.
    FtpClient(const HostPort& server, std::chrono::milliseconds timeout);

    // USER, and PASS when the server answers 331.
    void login(const std::string& user, const std::string& password);
    // One command line and its whole reply.
    FtpReply command(std::string_view word, std::string_view argument = {});
    // The file's bytes, or nothing when the server answers RETR with 550 (which last_reply
    // then holds): no such file, or one the server cannot open. More than kFtpMaxFileBytes
    // is an error.
    std::optional<std::string> retrieve(const std::string& path);
    // STOR, or with `word` APPE. `began`, when given, tells after a failure whether the server
    // may have touched the file: false only when the command was never sent or was refused.
    void store(const std::string& path, std::string_view data, std::string_view word = "STOR",
               bool* began = nullptr);
    // RNFR and RNTO.
    void rename(const std::string& from, const std::string& to);
    // The last path element of every name in a folder, "." and ".." left out. NLST first; a
    // server that refuses it (450 or 550 for a folder without files, on some) gets a LIST.
    std::vector<std::string> list_names(const std::string& folder);
    // What NLST or LIST (`word`) sends for a path; nothing when the server refuses it (which
    // last_reply then holds). More than kFtpMaxListingBytes is an error.
    std::optional<std::string> listing(std::string_view word, const std::string& path);
    // What SIZE says of a file; nothing when the server answers otherwise (not known, not
    // allowed in ASCII mode, no such file).
    std::optional<std::uint64_t> size_of(const std::string& path);
    // DELE; false when it was refused or the connection failed (usable() tells which).
    bool try_delete(const std::string& path) noexcept;
    const FtpReply& last_reply() const { return last_; }
    // False once a wait failed or a transfer was cut off: the replies are out of step then.
    bool usable() const { return !broken_; }
    // Sends QUIT and ignores whatever comes back.
    void quit();

  private:
    FtpReply send_line(std::string_view word, std::string_view argument);
    FtpReply read_reply();
    std::string read_line();
    std::unique_ptr<platform::TcpStream> open_passive();
    std::string read_data(platform::TcpStream& data, std::string_view word, std::size_t cap);
    // Bounds the next wait on `stream` by the time the current command has left.
    void bound(platform::TcpStream& stream, std::string_view word);
    std::string too_late(std::string_view word) const;
    // Marks the connection broken and throws when `io` failed: the deadline's text when the
    // deadline cut the wait short, else `where` and the system's.
    void check(const platform::Outcome& io, std::string_view word, std::string_view where = {});

    std::unique_ptr<platform::TcpStream> control_;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point deadline_;
    std::string buffer_;
    FtpReply last_;
    bool broken_ = false;
    bool deadline_bound_ = false;
};

// The permission bits of a plain file's "ls -l" line, as 0644; nothing for another form.
std::optional<unsigned> unix_mode(std::string_view list_line);

// The names in an FTP listing: one per line for NLST, the last field of each line for LIST
// (Unix "ls -l" and DOS forms); the last path element of each, "." and ".." left out.
std::vector<std::string> listed_names(std::string_view text, bool long_form);

}  // namespace orven
