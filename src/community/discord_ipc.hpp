#pragma once
// A small Discord IPC client: the local endpoint, the framing, the handshake and the two
// activity requests.

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ipc.hpp"

namespace orven {

// Payloads go out with their keys in byte order, which a std::map-backed value gives.
using SortedJson = nlohmann::json;

struct DiscordError : std::runtime_error {
    explicit DiscordError(const std::string& what, bool out_of_step = false)
        : std::runtime_error(what), out_of_step(out_of_step) {}
    // Part of a frame went out, or a write timed out: Discord would misread every later frame,
    // so the connection is no use any more.
    bool out_of_step;
};

enum class DiscordOpcode : std::uint32_t { Handshake = 0, Request = 1 };

// Opcode and payload length, each unsigned 32-bit little-endian.
std::array<char, 8> frame_header(std::uint32_t opcode, std::uint32_t length);
struct FrameHeader {
    std::uint32_t opcode;
    std::uint32_t length;
};
FrameHeader read_frame_header(const std::array<char, 8>& bytes);

// Compact, UTF-8 as is, keys in byte order.
std::string discord_payload(const SortedJson& value);
// A random version-4 UUID from the system's generator, lower-case with dashes.
std::string random_uuid_v4();

// The SET_ACTIVITY request; a null activity clears it.
SortedJson activity_request(const SortedJson& activity, std::uint32_t pid,
                            const std::string& nonce);

class DiscordIpcClient {
  public:
    // Keeps the id only; nothing is opened yet.
    explicit DiscordIpcClient(std::string app_id) : app_id_(std::move(app_id)) {}

    // Opens the first endpoint discord-ipc-0..9 there is, in the plain folder first, then where
    // a Flatpak or Snap Discord serves it; handshakes and reads the one reply. Throws
    // DiscordError; on failure the client holds no pipe.
    void connect();
    // Throw DiscordError; one with out_of_step set has closed the pipe.
    void set_activity(const SortedJson& activity);
    void clear_activity();

    static constexpr std::uint32_t kMaxReplyBytes = 1u << 20;

  private:
    void send_frame(DiscordOpcode opcode, const SortedJson& payload);
    void send_request(const SortedJson& activity);

    std::string app_id_;
    std::unique_ptr<platform::LocalPipe> pipe_;
};

}  // namespace orven
