/*
 * Measures the round-trip time to a game server in two ways. udp_ping times repeated A2S
 * information requests on the query port. system_ping runs the platform's ping command and reads
 * the time from its captured output. That output is split on Unicode white space: any "<1" token
 * answers 0, otherwise the digits of the first usable token holding "time=" or "время=" give the
 * time.
 */
#include "server_status/ping.hpp"

#include <limits>
#include <thread>

#include "platform/ping.hpp"
#include "platform/process.hpp"
#include "platform/udp.hpp"
#include "server_status/a2s.hpp"
#include "server_status/text.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

// ASCII digits only, within 32 bits; other scripts' digits make the reading fail.
std::optional<std::uint32_t> read_decimal_u32(std::string_view text) {
    // The limit is checked after every digit, so "4294967296" fails on its last digit instead of
    // wrapping. The 64-bit accumulator cannot overflow before that check.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Windows writes a reply under 1 ms as "<1" before the unit, in every language: time<1ms,
// время<1мс, 时间<1ms, 時間 <1ms. Some code pages show the sign as "‹".
bool under_one_ms(std::string_view token) {
    for (const std::string_view sign : {std::string_view("<1"), std::string_view("‹1")}) {
        for (auto at = token.find(sign); at != std::string_view::npos;
             at = token.find(sign, at + 1)) {
            // What follows the sign decides. "time<1ms" leaves "ms" and counts. "time<10ms" leaves
            // "0ms" and "<1.5" leaves ".5", so neither counts, and the search moves to the next
            // occurrence.
            const std::u32string after = code_points(token.substr(at + sign.size()));
            if (after.empty() ||
                (!is_unicode_numeric(after[0]) && after[0] != '.' && after[0] != ',')) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> udp_ping(const std::string& ip, std::uint16_t port,
                                      const PingTimeouts& timeouts) {
    const std::string address = ip + ":" + std::to_string(port);
    const Bytes request = build_request(A2S_INFO);
    std::uint32_t best = PING_UNKNOWN_MS;
    std::uint32_t replies = 0;
    for (std::uint32_t attempt = 1; attempt <= 5; ++attempt) {
        platform::UdpSocket socket;
        // A socket without its time-outs could wait on a lost reply for ever.
        if (!socket.open().ok() || !socket.set_read_timeout(timeouts.read).ok() ||
            !socket.set_write_timeout(timeouts.write).ok()) {
            continue;
        }

        const auto start = std::chrono::steady_clock::now();
        if (!socket.send_to(address, request).ok()) {
            std::this_thread::sleep_for(timeouts.pause);
            continue;
        }
        // Any datagram of 5 bytes or more counts, a challenge included: only the time matters.
        Bytes buffer(2048);
        const auto got = socket.receive(buffer);
        if (!got || *got < 5) {
            log_line("[Ping] Attempt " + std::to_string(attempt) + ": timeout");
            std::this_thread::sleep_for(timeouts.pause);
            continue;
        }
        ++replies;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ms = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        // 10 ms is taken off each reply and clamped at zero: 37 ms becomes 27, and 7 ms becomes 0.
        const std::uint32_t adjusted = ms < 10 ? 0 : ms - 10;
        if (adjusted < best) best = adjusted;
        log_line("[Ping] Attempt " + std::to_string(attempt) + ": " + std::to_string(ms) +
                 "ms (adjusted: " + std::to_string(adjusted) + "ms)");
        // The loop stops early only when two replies have arrived and the best is at most 99 ms.
        // Replies of 40 and 35 ms stop after the second attempt with 25. Slower servers get all
        // five attempts.
        if (best <= 99 && replies >= 2) break;
        std::this_thread::sleep_for(timeouts.pause);
    }
    // best starts at PING_UNKNOWN_MS, so an adjusted time of 999 or more never replaces it and
    // counts as no answer.
    if (replies >= 1 && best < PING_UNKNOWN_MS) {
        log_line("[Ping] Best result: " + std::to_string(best) + "ms after " +
                 std::to_string(replies) + " successful attempts");
        return best;
    }
    log_line("[Ping] All attempts failed");
    return std::nullopt;
}

std::uint32_t system_ping(const std::string& host) {
    // A leading "-" would be read as an option by Windows' ping, which has no "--".
    if (!host.empty() && host.front() == '-') return PING_UNKNOWN_MS;
    const auto output = platform::run_capture(platform::ping_command(host));
    if (!output) return PING_UNKNOWN_MS;
    return ping_time_from_output(*output);
}

std::uint32_t ping_time_from_output(std::string_view output) {
    for (const auto& token : split_unicode_space(utf8_lossy(output))) {
        if (under_one_ms(token)) return 0;
        // A token such as "time=23ms" yields "23". A token whose digits come from another script
        // passes extract_ping_digits but fails read_decimal_u32, and the search goes on to later
        // tokens.
        if (token.find("время=") == std::string::npos && token.find("time=") == std::string::npos) {
            continue;
        }
        const std::string digits = extract_ping_digits(token);
        if (const auto value = read_decimal_u32(digits)) return *value;
    }
    return PING_UNKNOWN_MS;
}

std::string extract_ping_digits(std::string_view token) {
    const std::u32string text = code_points(token);
    auto it = text.begin();
    while (it != text.end() && !is_unicode_numeric(*it)) ++it;
    auto end = it;
    while (end != text.end() && is_unicode_numeric(*end)) ++end;
    return utf8_from(std::u32string(it, end));
}

}  // namespace orven
