/*
 * Gathers one server's state. query_server asks A2S and then BattleMetrics, each wrapped by
 * or_fallback so that an exception becomes an empty result. It then hands both results, with two
 * ping fallbacks, to merge_server_status. The merge picks one of four rows by which sources
 * answered, and runs a ping only in the rows without an A2S reply. get_server_players runs the A2S
 * player query the same way and returns an empty list on failure.
 */
#include "server_status/server_query.hpp"

#include <exception>

#include "util/deploy.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

constexpr const char* kPingOnlyMap = "Livonia";
constexpr std::uint32_t kOnlineBelowMs = 500;

// A source that throws is a source that gave nothing: the commands never fail.
template <class F, class T>
T or_fallback(const char* source, F&& run, T fallback) {
    try {
        return run();
    } catch (const std::exception& e) {
        log_line(std::string("[QueryServer] ") + source + " failed: " + e.what());
    } catch (...) {
        log_line(std::string("[QueryServer] ") + source + " failed");
    }
    return fallback;
}

}  // namespace

QueryConfig shipped_query_config() {
    return {deploy_string("BATTLEMETRICS_URL"), {}, {}};
}

ServerStatus merge_server_status(const std::optional<ServerStatus>& a2s,
                                 const std::optional<BattleMetricsRecord>& bm,
                                 const PingFallbacks& pings) {
    if (!a2s && !bm) {
        log_line("[QueryServer] Both sources failed, using ping only");
        ServerStatus status;
        status.ping = pings.system_ping();
        // system_ping gives PING_UNKNOWN_MS on failure, which is not below 500, so a server that
        // answered nothing is reported offline.
        status.online = status.ping < kOnlineBelowMs;
        status.name = std::string(PROJECT_WORD);
        status.map = kPingOnlyMap;
        return status;
    }
    if (!a2s) {
        log_line("[QueryServer] Only BattleMetrics available: " + std::to_string(bm->players) +
                 " players");
        ServerStatus status;
        // A UDP reply from the query port outranks BattleMetrics' own online flag. Only without
        // that reply does the merge fall back to system_ping and BattleMetrics' answer.
        if (const auto ping = pings.udp_ping()) {
            status.ping = *ping;
            status.online = true;  // the server itself answered
        } else {
            status.ping = pings.system_ping();
            status.online = bm->online;
        }
        status.players = bm->players;
        status.max_players = bm->max_players;
        status.name = bm->name;
        status.map = kPingOnlyMap;
        status.time = bm->time;
        status.mods = bm->mods;
        return status;
    }
    if (!bm) {
        log_line("[QueryServer] Only A2S available: " + std::to_string(a2s->players) + " players");
        return *a2s;
    }
    log_line("[QueryServer] Both sources available. A2S: " + std::to_string(a2s->players) +
             " players, BM: " + std::to_string(bm->players) + " players");
    ServerStatus status = *a2s;
    status.online = true;
    // The A2S name is kept when BattleMetrics has none. Time and mods are always taken from
    // BattleMetrics, even when they are empty.
    if (bm->name) status.name = bm->name;
    status.time = bm->time;  // the A2S time is not used when BattleMetrics answered
    status.mods = bm->mods;
    return status;
}

ServerStatus query_server(const std::string& ip, std::uint16_t port, std::uint16_t query_port,
                          const QueryConfig& config) {
    log_line("[QueryServer] Querying " + ip + ":" + std::to_string(port) + " (query port " +
             std::to_string(query_port) + ")");
    // Both sources are asked in turn even when the first one answered, because the merge needs
    // both results to pick its row.
    const auto a2s = or_fallback(
        "A2S", [&] { return query_a2s_info(ip, query_port, config.a2s); },
        std::optional<ServerStatus>{});
    const auto bm = or_fallback(
        "BattleMetrics", [&] { return query_battlemetrics(ip, port, config.battlemetrics_url); },
        std::optional<BattleMetricsRecord>{});
    // The lambdas capture ip, query_port and config by reference, so they are valid only while
    // query_server runs. merge_server_status calls them before it returns.
    const PingFallbacks pings{
        [&] {
            return or_fallback(
                "Ping", [&] { return udp_ping(ip, query_port, config.ping); },
                std::optional<std::uint32_t>{});
        },
        [&] {
            return or_fallback(
                "Ping", [&] { return system_ping(ip); }, PING_UNKNOWN_MS);
        },
    };
    return merge_server_status(a2s, bm, pings);
}

std::vector<PlayerEntry> get_server_players(const std::string& ip, std::uint16_t query_port,
                                            const A2sTimeouts& timeouts) {
    const std::string address = ip + ":" + std::to_string(query_port);
    const auto list = or_fallback(
        "Players", [&] { return query_a2s_players(address, timeouts); },
        std::optional<PlayerList>{});
    if (!list) {
        log_line("[Players] Failed to get players from " + address);
        return {};
    }
    log_line("[Players] Got " + std::to_string(list->players.size()) + " players from A2S");
    return list->players;
}

}  // namespace orven
