#include "community/ftp_client.hpp"

#include <cctype>
#include <charconv>

namespace orven {
namespace {

// A reply line longer than this is not an FTP server talking.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxReplyLines = 1024;

bool starts_with_code(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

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
        if (!starts_with_code(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            throw FtpError("malformed reply: " + line);
        }
        pending_ = FtpReply{};
        pending_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        const bool more = line.size() > 3 && line[3] == '-';
        pending_.lines.push_back(std::move(line));
        if (!more) return std::move(pending_);
        open_ = true;
        return std::nullopt;
    }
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
            if (r.ec != std::errc() || values[found] > 255) break;
            p = r.ptr;
            if (found < 5) {
                if (p == end || *p != ',') break;
                ++p;
            }
        }
        if (found == 6) return static_cast<std::uint16_t>(values[4] * 256 + values[5]);
    }
    return std::nullopt;
}

std::optional<HostPort> parse_host_port(std::string_view address) {
    HostPort out;
    std::string_view port_text;
    if (!address.empty() && address.front() == '[') {
        const auto close = address.find(']');
        if (close == std::string_view::npos || close + 1 >= address.size() ||
            address[close + 1] != ':') {
            return std::nullopt;
        }
        out.host = std::string(address.substr(1, close - 1));
        port_text = address.substr(close + 2);
    } else {
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        out.host = std::string(address.substr(0, colon));
        port_text = address.substr(colon + 1);
        if (out.host.find(':') != std::string::npos) return std::nullopt;
    }
    unsigned port = 0;
    const auto r = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (out.host.empty() || port_text.empty() || r.ec != std::errc() ||
        r.ptr != port_text.data() + port_text.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    out.port = static_cast<std::uint16_t>(port);
    return out;
}

FtpClient::FtpClient(const HostPort& server, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
    try {
        control_ = platform::tcp_connect(server.host, server.port, timeout);
    } catch (const platform::TcpError& e) {
        throw FtpError(e.what());
    }
    const FtpReply greeting = read_reply();
    if (greeting.code != 220) throw FtpError("unexpected greeting: " + greeting.summary());
}

void FtpClient::login(const std::string& user, const std::string& password) {
    const FtpReply to_user = command("USER", user);
    if (to_user.code == 230) return;
    if (to_user.code != 331) refused("USER", to_user);
    const FtpReply to_pass = command("PASS", password);
    if (to_pass.code != 230) refused("PASS", to_pass);
}

FtpReply FtpClient::command(std::string_view word, std::string_view argument) {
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
    try {
        control_->write_all(line);
    } catch (const platform::TcpError& e) {
        throw FtpError(e.what());
    }
    return read_reply();
}

std::string FtpClient::read_line() {
    for (;;) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (buffer_.size() > kMaxLine) throw FtpError("reply line too long");
        char chunk[4096];
        std::size_t n = 0;
        try {
            n = control_->read_some(chunk, sizeof(chunk));
        } catch (const platform::TcpError& e) {
            throw FtpError(e.what());
        }
        if (n == 0) throw FtpError("the server closed the connection");
        buffer_.append(chunk, n);
    }
}

FtpReply FtpClient::read_reply() {
    FtpReplyParser parser;
    for (;;) {
        if (auto reply = parser.feed(read_line())) {
            last_ = *reply;
            return std::move(*reply);
        }
    }
}

// The data connection goes to the control connection's own peer: only the port is taken from
// the reply, so a server cannot point the transfer at another host.
std::unique_ptr<platform::TcpStream> FtpClient::open_passive() {
    const FtpReply reply = command("PASV");
    if (reply.code != 227) refused("PASV", reply);
    const auto port = pasv_port(reply.summary());
    if (!port || *port == 0) throw FtpError("PASV reply without an address: " + reply.summary());
    try {
        return platform::tcp_connect(control_->peer_address(), *port, timeout_);
    } catch (const platform::TcpError& e) {
        throw FtpError(std::string("data connection: ") + e.what());
    }
}

std::optional<std::string> FtpClient::retrieve(const std::string& path) {
    auto data = open_passive();
    const FtpReply start = command("RETR", path);
    if (start.code == 550) return std::nullopt;
    if (!is_one_of(start.code, {125, 150})) refused("RETR", start);
    std::string bytes = read_data(*data);
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused("RETR", done);
    return bytes;
}

std::string FtpClient::read_data(platform::TcpStream& data) {
    std::string bytes;
    try {
        char chunk[16 * 1024];
        while (const std::size_t n = data.read_some(chunk, sizeof(chunk))) bytes.append(chunk, n);
    } catch (const platform::TcpError& e) {
        throw FtpError(std::string("data connection: ") + e.what());
    }
    return bytes;
}

std::vector<std::string> FtpClient::list_names(const std::string& folder) {
    auto data = open_passive();
    const FtpReply start = command("NLST", folder);
    if (!is_one_of(start.code, {125, 150})) refused("NLST", start);
    const std::string text = read_data(*data);
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused("NLST", done);
    std::vector<std::string> names;
    std::size_t start_at = 0;
    while (start_at < text.size()) {
        auto end = text.find('\n', start_at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start_at, end - start_at);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
        start_at = end + 1;
    }
    return names;
}

bool FtpClient::try_delete(const std::string& path) noexcept {
    try {
        return command("DELE", path).code == 250;
    } catch (const std::exception&) {
        return false;
    }
}

void FtpClient::store(const std::string& path, std::string_view bytes) {
    auto data = open_passive();
    const FtpReply start = command("STOR", path);
    if (!is_one_of(start.code, {125, 150})) refused("STOR", start);
    try {
        data->write_all(bytes);
        data->shutdown_write();
    } catch (const platform::TcpError& e) {
        throw FtpError(std::string("data connection: ") + e.what());
    }
    data.reset();
    const FtpReply done = read_reply();
    if (!is_one_of(done.code, {226, 250})) refused("STOR", done);
}

void FtpClient::rename(const std::string& from, const std::string& to) {
    const FtpReply from_reply = command("RNFR", from);
    if (from_reply.code != 350) refused("RNFR", from_reply);
    const FtpReply to_reply = command("RNTO", to);
    if (to_reply.code != 250) refused("RNTO", to_reply);
}

void FtpClient::quit() {
    try {
        (void)command("QUIT");
    } catch (const FtpError&) {
    }
}

}  // namespace orven
