/*
 * Implements a blocking FTP client over the platform TCP streams. Commands go through command and
 * send_line, and command resets a per-command deadline of twice the timeout. Every read or write
 * on the control or data stream first calls bound to arm that deadline, then check to turn a
 * failure into FtpError and mark the client broken. read_line and FtpReplyParser build replies one
 * line at a time. A transfer opens a passive data connection to the control peer, sends its
 * command, drains or fills the data stream, closes it and then reads the completion reply.
 */
#include "community/ftp_client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "util/host_port.hpp"

namespace orven {
namespace {

// A reply line longer than this is not an FTP server talking.
constexpr std::size_t kMaxLine = 64 * 1024;
// Caps how many lines one multi-line reply may collect, so a server that never sends the closing
// line cannot grow memory without limit.
constexpr std::size_t kMaxReplyLines = 1024;

// True for a line that starts with three ASCII digits, such as "220" or "331 Password required".
bool starts_with_code(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

// Builds text such as "PASS refused: 530 Login incorrect." and keeps 530 as the code.
[[noreturn]] void refused(std::string_view what, const FtpReply& reply) {
    throw FtpRefusal(std::string(what) + " refused: " + reply.summary(), reply.code);
}

bool is_one_of(int code, std::initializer_list<int> codes) {
    for (int c : codes) {
        if (c == code) return true;
    }
    return false;
}

}  // namespace

std::optional<FtpReply> FtpReplyParser::feed(std::string line) {
    if (!open_) {
        // The first line must be a bare code such as "220" or a code followed by a space or a
        // dash; "22" or "220x" throws.
        if (!starts_with_code(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            throw FtpError("malformed reply: " + line);
        }
        pending_ = FtpReply{};
        // For example, "331 ..." gives 3*100 + 3*10 + 1 = 331.
        pending_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        const bool more = line.size() > 3 && line[3] == '-';
        pending_.lines.push_back(std::move(line));
        // A single-line reply comes back at once, and the parser stays closed, ready for the next
        // reply.
        if (!more) return std::move(pending_);
        open_ = true;
        return std::nullopt;
    }
    // Counts the lines already held, so a reply can have at most kMaxReplyLines lines before the
    // next one throws.
    if (pending_.lines.size() >= kMaxReplyLines) throw FtpError("reply too long");
    // The reply ends at a line with the same code followed by a blank.
    const bool last = line.size() >= 3 && line.compare(0, 3, pending_.lines.front(), 0, 3) == 0 &&
                      (line.size() == 3 || line[3] == ' ');
    pending_.lines.push_back(std::move(line));
    if (!last) return std::nullopt;
    open_ = false;
    return std::move(pending_);
}

std::optional<std::uint16_t> pasv_port(std::string_view text) {
    // The six numbers stand anywhere after the code, usually in parentheses.
    for (std::size_t start = 3; start < text.size(); ++start) {
        // A candidate must start at a digit that does not follow another digit, so the code "227"
        // and the tails of longer numbers are skipped.
        if (!std::isdigit(static_cast<unsigned char>(text[start])) ||
            std::isdigit(static_cast<unsigned char>(text[start - 1]))) {
            continue;
        }
        unsigned values[6] = {};
        const char* p = text.data() + start;
        const char* end = text.data() + text.size();
        int found = 0;
        for (; found < 6; ++found) {
            const auto r = std::from_chars(p, end, values[found]);
            // Each of the six values must be 0..255, joined by commas without spaces; a failed run
            // just moves the scan to the next position.
            if (r.ec != std::errc() || values[found] > 255) break;
            p = r.ptr;
            if (found < 5) {
                if (p == end || *p != ',') break;
                ++p;
            }
        }
        // For "(192,168,1,2,19,137)" this gives 19*256 + 137 = 5001; the largest possible value is
        // 255*256 + 255 = 65535, which fits.
        if (found == 6) return static_cast<std::uint16_t>(values[4] * 256 + values[5]);
    }
    return std::nullopt;
}

std::optional<HostPort> parse_host_port(std::string_view address) {
    const auto parts = split_host_port(address);
    if (!parts || !parts->port) return std::nullopt;
    // An IPv6 address needs its brackets.
    if (!parts->bracketed && parts->host.find(':') != std::string_view::npos) return std::nullopt;
    HostPort out;
    out.host = std::string(parts->host);
    const std::string_view port_text = *parts->port;
    unsigned port = 0;
    const auto r = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The port text must be all digits in 1..65535, so "host:0", "host:21x" and "host:70000" give
    // nothing.
    if (out.host.empty() || port_text.empty() || r.ec != std::errc() ||
        r.ptr != port_text.data() + port_text.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    out.port = static_cast<std::uint16_t>(port);
    return out;
}

FtpClient::FtpClient(const HostPort& server, std::chrono::milliseconds timeout)
    : timeout_(timeout), deadline_(std::chrono::steady_clock::now() + 2 * timeout) {
    if (const auto connected = platform::tcp_connect(server.host, server.port, timeout, control_);
        !connected.ok()) {
        throw FtpError(connected.error());
    }
    const FtpReply greeting = read_reply();
    if (greeting.code != 220) throw FtpError("unexpected greeting: " + greeting.summary());
}

void FtpClient::login(const std::string& user, const std::string& password) {
    const FtpReply to_user = command("USER", user);
    // A 230 straight after USER means no password is needed, so PASS is never sent.
    if (to_user.code == 230) return;
    if (to_user.code != 331) refused("USER", to_user);
    const FtpReply to_pass = command("PASS", password);
    if (to_pass.code != 230) refused("PASS", to_pass);
}

FtpReply FtpClient::command(std::string_view word, std::string_view argument) {
    // Replies read without going through command, such as a transfer's completion, share the
    // deadline of the command that started it.
    deadline_ = std::chrono::steady_clock::now() + 2 * timeout_;
    return send_line(word, argument);
}

FtpReply FtpClient::send_line(std::string_view word, std::string_view argument) {
    // Once the replies may be out of step, no further command is sent.
    if (broken_) throw FtpError("the connection broke off earlier");
    // A line end inside an argument would smuggle in a command of its own.
    if (argument.find_first_of("\r\n") != std::string_view::npos) {
        throw FtpError(std::string(word) + ": the argument holds a line break");
    }
    std::string line(word);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    // The control write is bounded before it starts, so a stalled send also counts against the
    // command's deadline.
    bound(*control_, word);
    check(control_->write_all(line), word);
    return read_reply();
}

// With a timeout of 5000 ms this gives "no answer to RETR within 10000 ms", or "the connection"
// when no command word is given.
std::string FtpClient::too_late(std::string_view word) const {
    return "no answer to " + (word.empty() ? std::string("the connection") : std::string(word)) +
           " within " + std::to_string((2 * timeout_).count()) + " ms";
}

void FtpClient::bound(platform::TcpStream& stream, std::string_view word) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    // When the command's time is already used up, the client is marked broken and throws without
    // waiting on the stream.
    if (left.count() <= 0) {
        broken_ = true;
        throw FtpError(too_late(word));
    }
    // A wait that the deadline cuts short reports the deadline, not a plain time-out.
    deadline_bound_ = left < timeout_;
    // The stream gets the absolute deadline, so each wait ends at whichever comes first, the
    // deadline or the stream's own limit.
    stream.set_deadline(deadline_);
}

void FtpClient::check(const platform::Outcome& io, std::string_view word, std::string_view where) {
    if (io.ok()) return;
    broken_ = true;
    if (deadline_bound_) throw FtpError(too_late(word));
    throw FtpError(std::string(where) + io.error());
}

std::string FtpClient::read_line() {
    for (;;) {
        // Bytes after the first newline stay in buffer_ and serve the next call, which may belong
        // to the next reply.
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            // A CR before the LF is removed, and a bare LF is accepted as a line end too.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Checked only when no newline has arrived, so the buffer can pass kMaxLine by up to one
        // chunk before this throws.
        if (buffer_.size() > kMaxLine) throw FtpError("reply line too long");
        char chunk[4096];
        std::size_t n = 0;
        bound(*control_, {});
        check(control_->read_some(chunk, n), {});
        // Zero bytes means the peer closed the stream, and no reply can follow after that.
        if (n == 0) {
            broken_ = true;
            throw FtpError("the server closed the connection");
        }
        buffer_.append(chunk, n);
    }
}

FtpReply FtpClient::read_reply() {
    // A fresh parser per reply means no half-read reply carries over between calls.
    FtpReplyParser parser;
    for (;;) {
        std::optional<FtpReply> reply;
        try {
            reply = parser.feed(read_line());
        } catch (const FtpError&) {
            // A malformed reply leaves the position in the stream unknown, so the client is marked
            // broken.
            broken_ = true;
            throw;
        }
        if (reply) {
            last_ = *reply;
            return std::move(*reply);
        }
    }
}

// The data connection goes to the control connection's own peer: only the port is taken from
// the reply, so a server cannot point the transfer at another host.
std::unique_ptr<platform::TcpStream> FtpClient::open_passive() {
    const FtpReply reply = command("PASV");
    // Any reply other than 227 throws FtpRefusal.
    if (reply.code != 227) refused("PASV", reply);
    // A multi-line 227 may give the numbers on any of its lines.
    std::optional<std::uint16_t> port;
    for (const auto& line : reply.lines) {
        if ((port = pasv_port(line))) break;
    }
    // Port 0 counts as no address.
    if (!port || *port == 0) throw FtpError("PASV reply without an address: " + reply.summary());
    const auto peer = control_->peer_address();
    if (!peer) throw FtpError("data connection: the control connection's peer is unknown");
    std::unique_ptr<platform::TcpStream> data;
    if (const auto connected = platform::tcp_connect(*peer, *port, timeout_, data);
        !connected.ok()) {
        throw FtpError("data connection: " + connected.error());
    }
    return data;
}

std::optional<std::string> FtpClient::retrieve(const std::string& path) {
    // The data connection is opened before RETR goes out, so a failure there leaves the control
    // stream at a reply boundary.
    auto data = open_passive();
    const FtpReply start = command("RETR", path);
    // On 550 the data stream is simply closed when it goes out of scope, and the client stays
    // usable.
    if (start.code == 550) return std::nullopt;
    if (!is_one_of(start.code, {125, 150})) refused("RETR", start);
    std::string bytes = read_data(*data, "RETR", kFtpMaxFileBytes);
    // The data stream has already reached its end, so it is closed before waiting for the
    // completion reply.
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused("RETR", done);
    return bytes;
}

std::string FtpClient::read_data(platform::TcpStream& data, std::string_view word,
                                 std::size_t cap) {
    std::string bytes;
    char chunk[16 * 1024];
    for (;;) {
        // Every chunk is bounded again by the same command deadline, so a server that trickles
        // data cannot stretch the transfer past it.
        bound(data, word);
        std::size_t n = 0;
        check(data.read_some(chunk, n), word, "data connection: ");
        if (n == 0) break;
        // Checked before appending: with cap 4 MiB, 4 MiB already held and 1 more byte arriving,
        // this throws.
        if (bytes.size() + n > cap) {
            // The transfer's own reply is still to come: nothing more on this connection.
            broken_ = true;
            throw FtpError(std::string(word) + " sent more than " + std::to_string(cap) + " bytes");
        }
        bytes.append(chunk, n);
    }
    return bytes;
}

std::vector<std::string> listed_names(std::string_view text, bool long_form) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (long_form) {
            // "-rw-r--r-- 1 owner group size month day time name" or DOS "date time size name".
            const bool dos = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
            // A Unix line skips 8 fields (permissions, links, owner, group, size, month, day,
            // time), and a DOS line skips 3 (date, time, size).
            const int fields = dos ? 3 : 8;
            std::size_t pos = 0;
            for (int f = 0; f < fields && pos != std::string_view::npos; ++f) {
                pos = line.find_first_not_of(' ', pos);
                if (pos != std::string_view::npos) pos = line.find(' ', pos);
            }
            if (pos == std::string_view::npos) continue;  // "total 12" and the like
            pos = line.find_first_not_of(' ', pos);
            if (pos == std::string_view::npos) continue;
            // Everything after the skipped fields is kept, so "a b.txt" keeps its inner space.
            line = line.substr(pos);
            // A symlink shown as "link -> target" yields "link".
            if (const auto arrow = line.find(" -> "); arrow != std::string_view::npos) {
                line = line.substr(0, arrow);
            }
        }
        // Some servers give whole paths.
        while (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
        // "dir/sub/" becomes "sub"; a lone "/" turns into an empty name and is skipped below.
        if (const auto slash = line.rfind('/'); slash != std::string_view::npos) {
            line = line.substr(slash + 1);
        }
        if (line.empty() || line == "." || line == "..") continue;
        names.emplace_back(line);
    }
    return names;
}

std::optional<std::string> FtpClient::listing(std::string_view word, const std::string& path) {
    auto data = open_passive();
    const FtpReply start = command(word, path);
    // Any code of 400 or more gives nothing, with last_ holding it, but an unexpected code below
    // 400 throws.
    if (start.code >= 400) return std::nullopt;
    if (!is_one_of(start.code, {125, 150})) refused(word, start);
    std::string text = read_data(*data, word, kFtpMaxListingBytes);
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused(word, done);
    return text;
}

std::vector<std::string> FtpClient::list_names(const std::string& folder) {
    // Each attempt opens its own passive connection.
    if (const auto names = listing("NLST", folder)) return listed_names(*names, false);
    if (const auto lines = listing("LIST", folder)) return listed_names(*lines, true);
    // refused never returns, so no return statement is needed; last_ holds the refusal of LIST
    // here.
    refused("LIST", last_);
}

std::optional<unsigned> unix_mode(std::string_view list_line) {
    // "-rw-r--r-- 1 owner group ...": the nine letters after the type.
    if (list_line.size() < 10 || list_line[0] != '-') return std::nullopt;
    unsigned mode = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const char c = list_line[1 + i];
        const bool exec_letter = i % 3 == 2 && (c == 's' || c == 't' || c == 'S' || c == 'T');
        if (c != '-' && c != "rwxrwxrwx"[i] && !exec_letter) {
            return std::nullopt;
        }
        // Bits go in from the owner's read bit down to others' execute bit, so "rw-r--r--" gives
        // 110100100, which is 0644. 's' and 't' count as execute set, while 'S' and 'T' count as
        // not set.
        mode = mode * 2 + (c == '-' || c == 'S' || c == 'T' ? 0u : 1u);
    }
    return mode;
}

std::optional<std::uint64_t> FtpClient::size_of(const std::string& path) {
    const FtpReply reply = command("SIZE", path);
    if (reply.code != 213) return std::nullopt;
    const std::string text = reply.summary();
    // Only a last line of the form "213 " followed by at least one character is read.
    if (text.size() < 5 || text[3] != ' ') return std::nullopt;
    std::uint64_t size = 0;
    const auto r = std::from_chars(text.data() + 4, text.data() + text.size(), size);
    // The digits must run to the end of the line, so "213 1234" gives 1234, while "213 1234 " or
    // "213 12ab" give nothing.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return size;
}

bool FtpClient::try_delete(const std::string& path) noexcept {
    try {
        // Any reply other than 250 counts as refused.
        return command("DELE", path).code == 250;
    } catch (const std::exception&) {
        return false;
    }
}

void FtpClient::store(const std::string& path, std::string_view bytes, std::string_view word,
                      bool* began) {
    if (began != nullptr) *began = false;
    // If opening the data connection throws, *began stays false.
    auto data = open_passive();
    // Once the command is out, only a refusal tells that the server left the file alone.
    if (began != nullptr) *began = true;
    const FtpReply start = command(word, path);
    if (!is_one_of(start.code, {125, 150})) {
        if (began != nullptr) *began = false;
        refused(word, start);
    }
    // The upload is bounded by the deadline of the command that started it.
    bound(*data, word);
    check(data->write_all(bytes), word, "data connection: ");
    // A transfer the server cut off shows in its reply, not here.
    (void)data->shutdown_write();
    // Closing the data stream ends the file on the server's side, and only then does the
    // completion reply come.
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused(word, done);
}

void FtpClient::rename(const std::string& from, const std::string& to) {
    const FtpReply from_reply = command("RNFR", from);
    // RNTO is only sent once RNFR has answered 350.
    if (from_reply.code != 350) refused("RNFR", from_reply);
    const FtpReply to_reply = command("RNTO", to);
    if (to_reply.code != 250) refused("RNTO", to_reply);
}

void FtpClient::quit() {
    // A broken client would throw at once, so QUIT is skipped, and any FtpError QUIT raises is
    // swallowed.
    if (broken_) return;
    try {
        (void)command("QUIT");
    } catch (const FtpError&) {
    }
}

}  // namespace orven
