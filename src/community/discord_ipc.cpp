/*
 * Implements the client side of Discord's local IPC. A frame is an 8-byte little-endian header
 * (opcode, then length) followed by a compact JSON body. connect() finds an endpoint, sends the
 * handshake and waits at most five seconds for the one reply. set_activity and clear_activity both
 * build a SET_ACTIVITY request with the process id and a fresh random nonce. They send it through
 * send_frame, which decides whether a failed write leaves the pipe open or drops it.
 */
#include "community/discord_ipc.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/system.hpp"
#include "util/json.hpp"

namespace orven {
namespace {

// A silent peer must not hold start-up for longer than this.
constexpr std::chrono::milliseconds kReplyTimeout{5000};

// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void put_le32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks from the last byte down, so the first byte ends up lowest; this is the inverse of
// put_le32.
std::uint32_t get_le32(const char* in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[i]);
    return v;
}

}  // namespace

// For example, opcode 1 with length 20 gives 01 00 00 00 14 00 00 00.
std::array<char, 8> frame_header(std::uint32_t opcode, std::uint32_t length) {
    std::array<char, 8> out{};
    put_le32(out.data(), opcode);
    put_le32(out.data() + 4, length);
    return out;
}

FrameHeader read_frame_header(const std::array<char, 8>& bytes) {
    return {get_le32(bytes.data()), get_le32(bytes.data() + 4)};
}

// Uses no indentation and no ASCII escaping, and invalid UTF-8 is replaced instead of making dump
// throw.
std::string discord_payload(const SortedJson& value) {
    return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

// A failure of the system generator throws std::runtime_error, not DiscordError.
std::string random_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    if (const auto filled = platform::random_bytes(b); !filled.ok())
        throw std::runtime_error(filled.error());
    // Forces the version nibble of byte 6 to 4 and the top two bits of byte 8 to 10, which marks
    // the value as a random version-4 UUID.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 32 hex digits plus 4
        // dashes for 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

// A null activity is stored as "activity": null, which is how clear_activity asks for the presence
// to be removed.
SortedJson activity_request(const SortedJson& activity, std::uint32_t pid,
                            const std::string& nonce) {
    SortedJson request = SortedJson::object();
    request["args"] = SortedJson::object();
    request["args"]["activity"] = activity;
    request["args"]["pid"] = pid;
    request["cmd"] = "SET_ACTIVITY";
    request["nonce"] = nonce;
    return request;
}

void DiscordIpcClient::connect() {
    // Folders are tried in the order local_ipc_folders returns them; the inner loop stops at the
    // first index that opens, and the outer loop stops with it.
    for (const std::string& folder :
         platform::local_ipc_folders({"app/com.discordapp.Discord/", "snap.discord/"})) {
        for (int index = 0; index < 10 && !pipe_; ++index) {
            pipe_ = platform::open_local_pipe(folder + "discord-ipc-" + std::to_string(index));
        }
        if (pipe_) break;
    }
    // Reached only after every index in every folder failed to open.
    if (!pipe_) throw DiscordError("Couldn't connect to the Discord IPC socket");
    try {
        SortedJson hello = SortedJson::object();
        hello["client_id"] = app_id_;
        hello["v"] = 1;
        send_frame(DiscordOpcode::Handshake, hello);

        // One deadline covers both reads, and left() is recomputed before each read, so the time
        // spent on the header is taken from the payload's share.
        const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
        auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        };
        std::array<char, 8> header{};
        if (const auto read = pipe_->read_exact(header.data(), header.size(), left()); !read.ok())
            throw DiscordError(read.error());
        const FrameHeader h = read_frame_header(header);
        // The length is checked before allocating, so a bogus header cannot make the client
        // reserve more than 1 MiB.
        if (h.length > kMaxReplyBytes) throw DiscordError("handshake reply too large");
        std::string payload(h.length, '\0');
        if (const auto read = pipe_->read_exact(payload.data(), payload.size(), left()); !read.ok())
            throw DiscordError(read.error());
        // The reader checks the UTF-8 of every string as well as the grammar and the depth.
        try {
            (void)parse_reply(payload);
        } catch (const JsonTooDeep& e) {
            throw DiscordError(std::string("handshake reply refused: ") + e.what());
        } catch (const JsonReadError&) {
            throw DiscordError("handshake reply is not JSON");
        }
    } catch (...) {
        pipe_.reset();
        throw;
    }
}

void DiscordIpcClient::send_frame(DiscordOpcode opcode, const SortedJson& payload) {
    if (!pipe_) throw DiscordError("not connected");
    const std::string body = discord_payload(payload);
    const auto header =
        frame_header(static_cast<std::uint32_t>(opcode), static_cast<std::uint32_t>(body.size()));
    // One write, so the write's one deadline covers the whole frame.
    std::string frame(header.data(), header.size());
    frame += body;
    bool cut_short = false;
    const platform::Outcome sent = pipe_->write_all(frame, cut_short);
    if (sent.ok()) return;
    // Nothing of the frame went out: the stream is still in step.
    if (!cut_short) throw DiscordError(sent.error());
    // A frame that went out only in part leaves the pipe closed, and the error is marked
    // out_of_step.
    pipe_.reset();
    throw DiscordError(sent.error(), true);
}

void DiscordIpcClient::send_request(const SortedJson& activity) {
    send_frame(DiscordOpcode::Request,
               activity_request(activity, platform::process_id(), random_uuid_v4()));
}

void DiscordIpcClient::set_activity(const SortedJson& activity) {
    send_request(activity);
}

// The null activity becomes "activity": null in the request.
void DiscordIpcClient::clear_activity() {
    send_request(nullptr);
}

}  // namespace orven
