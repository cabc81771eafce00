#pragma once
// The server's entry in the BattleMetrics web API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mod_refs.hpp"
#include "util/json.hpp"

namespace orven {

struct BattleMetricsRecord {
    std::optional<std::string> name;
    std::uint32_t players = 0;
    std::uint32_t max_players = 0;
    bool online = false;
    std::optional<std::string> time;
    std::vector<ModInfo> mods;
};

// The project word the entries are searched and matched by.
inline constexpr std::string_view PROJECT_WORD = "ОРВЕН";

// base_url + "/servers?filter[game]=dayz&filter[search]=" + the project word percent-encoded.
std::string battlemetrics_servers_url(std::string_view base_url);

// The entry for ip and the game port in a parsed reply: an exact ip and port match anywhere in
// the list, else the first entry whose name holds the project word.
std::optional<BattleMetricsRecord> find_battlemetrics_entry(const Json& reply,
                                                            const std::string& ip,
                                                            std::uint16_t port);

// GET of the servers list (10 s in all) and the entry in it; nothing on any failure.
std::optional<BattleMetricsRecord> query_battlemetrics(const std::string& ip, std::uint16_t port,
                                                       std::string_view base_url);

}  // namespace orven
