#pragma once
// The records of the server commands: what to ask, and what a server's state is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/mod_refs.hpp"
#include "util/json.hpp"

namespace orven {

// A ping of this value means that no reply came.
inline constexpr std::uint32_t PING_UNKNOWN_MS = 999;
// Player slots wherever no source gives a number.
inline constexpr std::uint32_t DEFAULT_MAX_PLAYERS = 60;

struct ServerQuery {
    std::string ip;
    std::uint16_t port = 0;        // the game port
    std::uint16_t query_port = 0;  // the A2S port ("queryPort")
};

// An object with "ip", "port", "queryPort" (others ignored) or an array of exactly those three.
ServerQuery read_server_query(const Json& value);

struct ServerStatus {
    bool online = false;
    std::uint32_t players = 0;
    std::uint32_t max_players = DEFAULT_MAX_PLAYERS;
    std::uint32_t ping = PING_UNKNOWN_MS;
    std::optional<std::string> name;
    std::optional<std::string> map;
    std::optional<std::string> time;
    std::vector<ModInfo> mods;
};

// All eight keys, always, in field order; absent texts are null.
Json server_status_to_json(const ServerStatus& status);

struct PlayerEntry {
    std::string name;
    std::int32_t score = 0;
    float duration = 0.0f;  // seconds connected
};

// A duration that is not finite is written as null.
Json player_entry_to_json(const PlayerEntry& player);

}  // namespace orven
