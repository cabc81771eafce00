#pragma once
// The A2S server query protocol, client side: information, player list and rules, each with
// its one challenge step. Failures are never errors: an exchange that cannot complete yields
// nothing, and the caller picks a fallback.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.hpp"
#include "server_status/records.hpp"

namespace orven {

using Bytes = std::vector<std::uint8_t>;
using Challenge = std::array<std::uint8_t, 4>;

// One request kind: how its bytes are built and what answers it.
struct A2sRequest {
    std::uint8_t type;         // 'T', 'U', 'V'
    std::string_view payload;  // the bytes between the type and the challenge
    bool challenge_optional;   // without a challenge nothing follows (else FF FF FF FF)
    std::uint8_t reply_type;   // 'I', 'D', 'E'
    std::size_t buffer_size;   // the receive buffer of this exchange
};

extern const A2sRequest A2S_INFO;
extern const A2sRequest A2S_PLAYER;
extern const A2sRequest A2S_RULES;

Bytes build_request(const A2sRequest& request, const std::optional<Challenge>& challenge = {});

// A challenge is a reply of at least 9 bytes whose type is 'A'.
std::optional<Challenge> challenge_of(std::span<const std::uint8_t> reply);

// Waits of each exchange; the defaults are the shipped values (tests shorten them).
struct A2sTimeouts {
    std::chrono::milliseconds info_read{3000};
    std::chrono::milliseconds info_write{2000};
    std::chrono::milliseconds players_read{3000};
    std::chrono::milliseconds players_write{1000};
};

// The extra-data flag's bits, in the order their fields follow the version.
inline constexpr std::uint8_t EDF_PORT = 0x80;
inline constexpr std::uint8_t EDF_STEAM_ID = 0x10;
inline constexpr std::uint8_t EDF_SPECTATOR = 0x40;
inline constexpr std::uint8_t EDF_KEYWORDS = 0x20;
inline constexpr std::uint8_t EDF_GAME_ID = 0x01;

struct A2sInfo {
    std::string name;
    std::string map;
    std::uint32_t players = 0;
    std::uint32_t max_players = DEFAULT_MAX_PLAYERS;
    // The extra data after the version; each field only when its flag is set and the datagram
    // holds all of it (and all before it).
    std::optional<std::uint8_t> extra_flags;
    std::optional<std::uint16_t> game_port;
    std::optional<std::uint64_t> steam_id;
    std::optional<std::uint16_t> spectator_port;
    std::optional<std::string> spectator_name;
    std::optional<std::string> keywords;
    std::optional<std::uint64_t> game_id;
    // The in-game time DayZ servers put among their keywords.
    std::optional<std::string> time;
};

// The last comma-separated keyword written H:MM or HH:MM (hours 0-23, minutes 00-59).
std::optional<std::string> time_from_keywords(std::string_view keywords);

struct PlayerList {
    std::uint32_t header_count = 0;  // what the server announced, not what could be read
    std::vector<PlayerEntry> players;
};

struct RulesInfo {
    std::optional<std::string> time;
    std::vector<ModInfo> mods;  // never filled: mod rules are only logged
};

// Pure parsers of whole replies (the 4-byte header included); nothing for a reply that is too
// short or of another type. Truncated fields take their defaults.
std::optional<A2sInfo> parse_a2s_info(std::span<const std::uint8_t> reply);
std::optional<PlayerList> parse_a2s_players(std::span<const std::uint8_t> reply);
// Logs the rule count, time rules and mod rules.
std::optional<RulesInfo> parse_a2s_rules(std::span<const std::uint8_t> reply);

// Information, then the player count and the rules merged in; nothing when the information
// exchange fails.
std::optional<ServerStatus> query_a2s_info(const std::string& ip, std::uint16_t port,
                                           const A2sTimeouts& timeouts = {});
// address is host ":" port.
std::optional<PlayerList> query_a2s_players(const std::string& address,
                                            const A2sTimeouts& timeouts = {});
std::optional<std::uint32_t> a2s_player_count(const std::string& address,
                                              const A2sTimeouts& timeouts = {});
// On the caller's socket, with its time-outs.
std::optional<RulesInfo> query_a2s_rules(platform::UdpSocket& socket, const std::string& address);

}  // namespace orven
