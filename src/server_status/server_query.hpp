#pragma once
// One server's state from every source that answers: A2S, BattleMetrics, then the pings.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server_status/a2s.hpp"
#include "server_status/battlemetrics.hpp"
#include "server_status/ping.hpp"
#include "server_status/records.hpp"

namespace orven {

// Where the lookups go and how long they wait; shipped_query_config() is what the commands use.
struct QueryConfig {
    std::string battlemetrics_url;
    A2sTimeouts a2s;
    PingTimeouts ping;
};
QueryConfig shipped_query_config();

// The ping fallbacks the merge may call, only when its row needs them.
struct PingFallbacks {
    std::function<std::optional<std::uint32_t>()> udp_ping;
    std::function<std::uint32_t()> system_ping;
};

// The merge of what answered; logs which row applies.
ServerStatus merge_server_status(const std::optional<ServerStatus>& a2s,
                                 const std::optional<BattleMetricsRecord>& battlemetrics,
                                 const PingFallbacks& pings);

// Never fails: a source that breaks counts as one that gave nothing.
ServerStatus query_server(const std::string& ip, std::uint16_t port, std::uint16_t query_port,
                          const QueryConfig& config);

// The player list in reply order; empty when the query fails.
std::vector<PlayerEntry> get_server_players(const std::string& ip, std::uint16_t query_port,
                                            const A2sTimeouts& timeouts = {});

}  // namespace orven
