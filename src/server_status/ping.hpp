#pragma once
// Round-trip times to a game server: repeated A2S probes, or the system ping command.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orven {

// Waits of one probe; the defaults are the shipped values (tests shorten them).
struct PingTimeouts {
    std::chrono::milliseconds read{1500};
    std::chrono::milliseconds write{500};
    std::chrono::milliseconds pause{50};
};

// Up to five A2S information probes to the query port; the best time less 10 ms (below 999),
// or nothing when no probe came back in time.
std::optional<std::uint32_t> udp_ping(const std::string& ip, std::uint16_t port,
                                      const PingTimeouts& timeouts = {});

// One run of the system ping command: the time it reported, or PING_UNKNOWN_MS.
std::uint32_t system_ping(const std::string& host);

// The time after "time=" or "время=" in ping's output (Windows, Linux, English or Russian), 0
// for a reply under 1 ms ("<1" in any language), or PING_UNKNOWN_MS when no reply came.
std::uint32_t ping_time_from_output(std::string_view output);

// The first run of Unicode numeric characters in a token (empty when there is none).
std::string extract_ping_digits(std::string_view token);

}  // namespace orven
