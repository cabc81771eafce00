/*
 * Builds A2S request datagrams, runs each exchange over a UdpSocket with at most one challenge
 * round, and parses the information, player and rules replies into records. exchange is the shared
 * path: send, receive into a buffer sized by the request kind, and if the first reply is a
 * challenge, resend with its four bytes and take the next datagram. query_a2s_info combines three
 * exchanges: information on its own socket, the player count on a second socket that
 * a2s_player_count opens, and rules back on the information socket. The parsers only read the span
 * they are given.
 */
#include "server_status/a2s.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "server_status/byte_reader.hpp"
#include "util/log.hpp"

namespace orven {

using namespace std::string_view_literals;
using platform::UdpSocket;

// The info payload keeps its terminating NUL because the sv literal includes it: 4 header bytes, 1
// type byte and 20 payload bytes make a 25-byte request.
const A2sRequest A2S_INFO{'T', "Source Engine Query\0"sv, true, 'I', 4096};
const A2sRequest A2S_PLAYER{'U', ""sv, false, 'D', 4096};
const A2sRequest A2S_RULES{'V', ""sv, false, 'E', 8192};

namespace {

constexpr std::uint8_t kHeader[] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kChallengeType = 'A';

std::optional<Bytes> receive_datagram(UdpSocket& socket, std::size_t buffer_size) {
    // The buffer starts at the request's size; a longer datagram makes receive fail rather than
    // return a cut reply.
    Bytes buffer(buffer_size);
    const auto got = socket.receive(buffer);
    if (!got) return std::nullopt;
    buffer.resize(*got);  // nothing beyond the datagram is ever read
    return buffer;
}

// Sends the request and gives the answer: the first datagram, or after a challenge the one
// that answers the challenged request. `on_first` sees the first datagram before that step.
std::optional<Bytes> exchange(UdpSocket& socket, const std::string& address,
                              const A2sRequest& request,
                              const std::function<void(const Bytes&)>& on_first = {}) {
    if (!socket.send_to(address, build_request(request)).ok()) return std::nullopt;
    auto reply = receive_datagram(socket, request.buffer_size);
    if (!reply) return std::nullopt;
    if (on_first) on_first(*reply);
    // Only one challenge round is made: if the second reply is again a challenge, it is returned,
    // and the parser or the rules type check then rejects its 'A' type.
    if (const auto challenge = challenge_of(*reply)) {
        if (!socket.send_to(address, build_request(request, challenge)).ok()) return std::nullopt;
        reply = receive_datagram(socket, request.buffer_size);
    }
    return reply;
}

std::uint8_t type_of(std::span<const std::uint8_t> reply) {
    return reply.size() >= 5 ? reply[4] : 0;
}

std::string hex_byte(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

Bytes build_request(const A2sRequest& request, const std::optional<Challenge>& challenge) {
    // The layout is FF FF FF FF, then the type, then the payload, then the challenge, or FF FF FF
    // FF when the kind needs one and none is known, or nothing. For example, A2S_PLAYER with no
    // challenge gives 9 bytes: FF FF FF FF 'U' FF FF FF FF.
    Bytes out(std::begin(kHeader), std::end(kHeader));
    out.push_back(request.type);
    out.insert(out.end(), request.payload.begin(), request.payload.end());
    if (challenge) {
        out.insert(out.end(), challenge->begin(), challenge->end());
    } else if (!request.challenge_optional) {
        out.insert(out.end(), std::begin(kHeader), std::end(kHeader));
    }
    return out;
}

std::optional<Challenge> challenge_of(std::span<const std::uint8_t> reply) {
    // The four challenge bytes follow the header and the 'A' type, at offsets 5 to 8.
    if (reply.size() < 9 || reply[4] != kChallengeType) return std::nullopt;
    return Challenge{reply[5], reply[6], reply[7], reply[8]};
}

std::optional<A2sInfo> parse_a2s_info(std::span<const std::uint8_t> reply) {
    if (reply.size() < 10 || reply[4] != A2S_INFO.reply_type) return std::nullopt;
    ByteReader in(reply, 6);  // after the header, the type and the protocol version
    A2sInfo info;
    info.name = in.c_string();
    info.map = in.c_string();
    in.c_string();  // game folder
    in.c_string();  // game description
    in.skip(2);     // application id
    // The count and the maximum fall back to 0 and DEFAULT_MAX_PLAYERS when the datagram ends
    // before them.
    info.players = in.u8().value_or(0);
    info.max_players = in.u8().value_or(DEFAULT_MAX_PLAYERS);
    in.skip(5);     // bots, server type, environment, visibility, anti-cheat
    in.c_string();  // version
    // A cut field leaves the reader past the end, so every later field reads as missing.
    info.extra_flags = in.u8();
    const std::uint8_t flags = info.extra_flags.value_or(0);
    if (flags & EDF_PORT) info.game_port = in.u16le();
    if (flags & EDF_STEAM_ID) info.steam_id = in.u64le();
    if (flags & EDF_SPECTATOR) {
        info.spectator_port = in.u16le();
        info.spectator_name = in.whole_c_string();
    }
    if (flags & EDF_KEYWORDS) info.keywords = in.whole_c_string();
    if (flags & EDF_GAME_ID) info.game_id = in.u64le();
    // time is searched only in the keywords text; with no keywords it stays empty.
    if (info.keywords) info.time = time_from_keywords(*info.keywords);
    return info;
}

std::optional<std::string> time_from_keywords(std::string_view keywords) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Accepts 4 or 5 characters with ':' third from the end: "7:05" has hours "7" and minutes
    // "05". "24:00" fails the hour limit, and "12:60" fails the first minute digit.
    const auto is_time = [&](std::string_view k) {
        if (k.size() < 4 || k.size() > 5 || k[k.size() - 3] != ':') return false;
        const std::string_view hours = k.substr(0, k.size() - 3);
        const std::string_view minutes = k.substr(k.size() - 2);
        if (!std::all_of(hours.begin(), hours.end(), digit) || !digit(minutes[0]) ||
            !digit(minutes[1])) {
            return false;
        }
        const int h = hours.size() == 1 ? hours[0] - '0' : (hours[0] - '0') * 10 + hours[1] - '0';
        return h <= 23 && minutes[0] <= '5';
    };
    std::optional<std::string> found;
    // The bound includes size so that the keyword after the last comma is seen; find gives npos
    // there, which is clamped to size, and start then passes size. For example, "a,7:05,b,12:30"
    // overwrites found twice and returns "12:30".
    for (std::size_t start = 0; start <= keywords.size();) {
        const std::size_t comma = std::min(keywords.find(',', start), keywords.size());
        const std::string_view keyword = keywords.substr(start, comma - start);
        if (is_time(keyword)) found = std::string(keyword);
        start = comma + 1;
    }
    return found;
}

std::optional<PlayerList> parse_a2s_players(std::span<const std::uint8_t> reply) {
    if (reply.size() < 6 || reply[4] != A2S_PLAYER.reply_type) return std::nullopt;
    PlayerList list;
    // The count byte is kept as announced even when fewer entries follow; the loop stops at that
    // count or as soon as the reader reports its end.
    list.header_count = reply[5];
    ByteReader in(reply, 6);
    for (std::uint32_t i = 0; i < list.header_count && !in.at_end(); ++i) {
        in.skip(1);  // index
        PlayerEntry player;
        player.name = in.c_string();
        player.score = in.i32le().value_or(0);
        player.duration = in.f32le().value_or(0.0f);
        list.players.push_back(std::move(player));
    }
    return list;
}

std::optional<RulesInfo> parse_a2s_rules(std::span<const std::uint8_t> reply) {
    // The type byte is not checked here (query_a2s_rules does that). Seven bytes hold the header,
    // the type and the two-byte rule count that starts at offset 5.
    if (reply.size() < 7) return std::nullopt;
    ByteReader in(reply, 5);
    const std::uint16_t count = in.u16le().value_or(0);
    log_line("[A2S_RULES] Parsing " + std::to_string(count) + " rules");
    RulesInfo rules;
    for (std::uint32_t i = 0; i < count && !in.at_end(); ++i) {
        const std::string key = in.c_string();
        if (in.at_end()) break;  // a key with nothing after it is dropped
        const std::string value = in.c_string();
        // A later time rule overwrites an earlier one; both key spellings are accepted.
        if (key == "serverTime" || key == "time") {
            rules.time = value;
            log_line("[A2S_RULES] Found time: " + value);
        }
        if (key.find("mod") != std::string::npos || key.find("Mod") != std::string::npos) {
            log_line("[A2S_RULES] Found mod rule: " + key + " = " + value);
        }
    }
    return rules;
}

std::optional<ServerStatus> query_a2s_info(const std::string& ip, std::uint16_t port,
                                           const A2sTimeouts& timeouts) {
    const std::string address = ip + ":" + std::to_string(port);
    log_line("[A2S] Querying " + address);
    UdpSocket socket;
    if (!socket.open().ok() || !socket.set_read_timeout(timeouts.info_read).ok() ||
        !socket.set_write_timeout(timeouts.info_write).ok()) {
        return std::nullopt;
    }

    const auto start = std::chrono::steady_clock::now();
    std::uint32_t ms = 0;
    const auto reply = exchange(socket, address, A2S_INFO, [&](const Bytes& first) {
        ms = elapsed_ms(start);  // the ping is the time to the first datagram, challenge or not
        log_line("[A2S] Received " + std::to_string(first.size()) + " bytes, ping " +
                 std::to_string(ms) + "ms");
        if (challenge_of(first)) log_line("[A2S] Got challenge, responding...");
    });
    if (!reply) return std::nullopt;

    const auto info = parse_a2s_info(*reply);
    if (!info) {
        log_line("[A2S] Invalid response type: " + hex_byte(type_of(*reply)));
        return std::nullopt;
    }
    log_line("[A2S_INFO] Parsed: name=" + info->name + ", map=" + info->map + ", players=" +
             std::to_string(info->players) + "/" + std::to_string(info->max_players));
    if (info->time) log_line("[A2S_INFO] Found time in keywords: " + *info->time);

    ServerStatus status;
    status.online = true;
    status.players = info->players;
    // The player list is a separate exchange on its own socket with the players time-outs. Its
    // announced count replaces the information count, which is kept only when that exchange fails.
    if (const auto count = a2s_player_count(address, timeouts)) {
        log_line("[A2S] Using A2S_PLAYER count: " + std::to_string(*count) +
                 " (A2S_INFO was: " + std::to_string(info->players) + ")");
        status.players = *count;
    } else {
        log_line("[A2S] A2S_PLAYER failed, using A2S_INFO count: " + std::to_string(info->players));
    }
    // Rules reuse the information socket, so they run under the information time-outs; a failed
    // rules exchange leaves the time to the keywords.
    if (auto rules = query_a2s_rules(socket, address)) {
        status.time = std::move(rules->time);
        status.mods = std::move(rules->mods);
    }
    if (!status.time) status.time = info->time;  // the rules' time, when they name one, wins
    status.max_players = info->max_players;
    // Ten milliseconds are taken off the measured time, with a floor of zero: 35 ms gives 25, and
    // 7 ms gives 0.
    status.ping = ms < 10 ? 0 : ms - 10;
    status.name = info->name;
    status.map = info->map;
    return status;
}

std::optional<PlayerList> query_a2s_players(const std::string& address,
                                            const A2sTimeouts& timeouts) {
    UdpSocket socket;
    if (!socket.open().ok() || !socket.set_read_timeout(timeouts.players_read).ok() ||
        !socket.set_write_timeout(timeouts.players_write).ok()) {
        return std::nullopt;
    }
    const auto reply = exchange(socket, address, A2S_PLAYER);
    if (!reply) return std::nullopt;
    auto list = parse_a2s_players(*reply);
    if (!list) return std::nullopt;
    for (const auto& player : list->players) {
        char duration[64];
        // %.0f rounds to whole seconds; 64 chars hold any float written this way.
        std::snprintf(duration, sizeof duration, "%.0f", static_cast<double>(player.duration));
        log_line("[A2S_PLAYER] Player: name='" + player.name +
                 "', score=" + std::to_string(player.score) + ", duration=" + duration + "s");
    }
    log_line("[A2S_PLAYER] Found " + std::to_string(list->players.size()) + " players");
    return list;
}

std::optional<std::uint32_t> a2s_player_count(const std::string& address,
                                              const A2sTimeouts& timeouts) {
    const auto list = query_a2s_players(address, timeouts);
    if (!list) return std::nullopt;
    // Only the count is kept; the entries are dropped after query_a2s_players has logged them.
    return list->header_count;
}

std::optional<RulesInfo> query_a2s_rules(UdpSocket& socket, const std::string& address) {
    const auto reply = exchange(socket, address, A2S_RULES);
    // A reply of another type, such as a second challenge, yields nothing before parsing.
    if (!reply || reply->size() < 5 || (*reply)[4] != A2S_RULES.reply_type) return std::nullopt;
    return parse_a2s_rules(*reply);
}

}  // namespace orven
