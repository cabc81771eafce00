/*
 * Finds this server in the BattleMetrics servers list and turns its entry into a
 * BattleMetricsRecord. query_battlemetrics builds the search URL, fetches it through
 * platform::http_get with a total time limit and a body cap, parses the body as JSON and passes it
 * to find_battlemetrics_entry. That scan walks the data array: it returns at once on an exact ip
 * and port match, and otherwise falls back to the first entry whose name holds PROJECT_WORD.
 * record_of reads the players, status, name, mods and time from the chosen entry's attributes,
 * logging as it goes.
 */
#include "server_status/battlemetrics.hpp"

#include "platform/http.hpp"
#include "server_status/records.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

constexpr std::chrono::milliseconds kTotalTimeout{10'000};
// A reply this large is no servers list; reading stops instead of filling memory.
constexpr std::size_t kBodyCap = 16u << 20;

// Non-ASCII bytes percent-encoded as the URL standard has it; brackets, "=" and "&" stay.
std::string encode_query(std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : query) {
        const auto b = static_cast<unsigned char>(ch);
        // Below 0x21 catches space and control bytes; from 0x7F up catches DEL and every byte of a
        // multi-byte UTF-8 character. For example, byte 0xD0 becomes "%D0", so a two-byte letter
        // turns into six characters.
        if (b < 0x21 || b >= 0x7F) {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// A JSON number written without sign, fraction or exponent.
std::optional<std::uint64_t> whole_number(const Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    // A negative, fractional or text value counts as missing, so the caller's default applies.
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

struct Entry {
    // Points into the parsed reply, so the Entry, and the copy in by_name, must not outlive that
    // Json.
    const Json* attributes;
    std::string ip;
    std::uint16_t port;
    std::string name;  // "" when missing, as logged
};

BattleMetricsRecord record_of(const Entry& entry) {
    const Json& attributes = *entry.attributes;
    BattleMetricsRecord record;
    record.players = static_cast<std::uint32_t>(whole_number(attributes, "players").value_or(0));
    record.max_players = static_cast<std::uint32_t>(
        whole_number(attributes, "maxPlayers").value_or(DEFAULT_MAX_PLAYERS));
    record.name = text_member(attributes, "name");
    // A missing or non-text status reads as "unknown", which counts as offline.
    const std::string status = text_member(attributes, "status").value_or("unknown");
    record.online = status == "online";
    log_line("[BattleMetrics] Server status: " + log_summary(status) + ", players: " +
             std::to_string(record.players) + "/" + std::to_string(record.max_players));

    if (const auto details = attributes.find("details"); details != attributes.end()) {
        log_line("[BattleMetrics] Details: " + dump_summary(*details));
        if (details->is_object()) {
            const auto ids = details->find("modIds");
            if (ids != details->end() && ids->is_array()) {
                const auto names_it = details->find("modNames");
                const auto names = names_it != details->end() ? json_string_list(*names_it)
                                                              : std::vector<std::string>{};
                // Ids pair with names by position: ids [1, null, "3"] with names ["A", "B"] give
                // mods (1, A) and (3, "Mod 3"), because index 2 has no name.
                for (std::size_t i = 0; i < ids->size(); ++i) {
                    const Json& raw = (*ids)[i];
                    std::string id;
                    if (raw.is_number_unsigned()) {
                        id = std::to_string(raw.get<std::uint64_t>());
                    } else if (raw.is_string()) {
                        id = raw.get<std::string>();
                    } else {
                        continue;  // skipped, but it still takes its position among the names
                    }
                    std::string name = i < names.size() ? names[i] : "Mod " + id;
                    record.mods.push_back({std::move(id), std::move(name)});
                }
            }
            // The time is read only when details is an object.
            record.time = text_member(*details, "time");
        }
    }
    log_line("[BattleMetrics] Result: " + log_summary(entry.name) + " online=" +
             (record.online ? "true" : "false") + ", players=" + std::to_string(record.players) +
             ", mods=" + std::to_string(record.mods.size()));
    return record;
}

}  // namespace

std::string battlemetrics_servers_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url) + "/servers?" +
           encode_query("filter[game]=dayz&filter[search]=" + std::string(PROJECT_WORD));
}

std::optional<BattleMetricsRecord> find_battlemetrics_entry(const Json& reply,
                                                            const std::string& ip,
                                                            std::uint16_t port) {
    if (!reply.is_object()) return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) return std::nullopt;
    log_line("[BattleMetrics] Found " + std::to_string(data->size()) + " servers in response");

    std::optional<Entry> by_name;
    for (const Json& item : *data) {
        const auto attributes = item.is_object() ? item.find("attributes") : item.end();
        // A malformed entry ends the scan; a name match before it still serves.
        if (!item.is_object() || attributes == item.end()) break;
        // When attributes is not an object, the entry keeps ip "", port 0 and name "", so its
        // address can match only an ip of "" with port 0.
        Entry entry{&*attributes, "", 0, ""};
        if (attributes->is_object()) {
            entry.ip = text_member(*attributes, "ip").value_or("");
            entry.port = static_cast<std::uint16_t>(whole_number(*attributes, "port").value_or(0));
            entry.name = text_member(*attributes, "name").value_or("");
        }
        log_line("[BattleMetrics] Checking: " + log_summary(entry.name) + " (" +
                 log_summary(entry.ip) + ":" + std::to_string(entry.port) + ")");
        // The exact address wins wherever it is listed: several servers carry the project word.
        if (entry.ip == ip && entry.port == port) return record_of(entry);
        // Only the first name match is kept; later entries are still scanned for an exact address.
        if (!by_name && entry.name.find(PROJECT_WORD) != std::string::npos) by_name = entry;
    }
    if (by_name) return record_of(*by_name);
    log_line("[BattleMetrics] Server not found");
    return std::nullopt;
}

std::optional<BattleMetricsRecord> query_battlemetrics(const std::string& ip, std::uint16_t port,
                                                       std::string_view base_url) {
    const std::string url = battlemetrics_servers_url(base_url);
    log_line("[BattleMetrics] Fetching: " + url);
    platform::HttpReply response;
    // kTotalTimeout and kBodyCap bound the whole request; any transport failure yields nothing.
    if (!platform::http_get(url, {}, kTotalTimeout, response, kBodyCap).ok()) return std::nullopt;

    // The status is not examined: an error page that is JSON is read like any reply.
    Json reply;
    try {
        reply = parse_reply(response.body);
    } catch (const JsonTooDeep& e) {
        log_line(std::string("[BattleMetrics] Reply refused: ") + e.what());
        return std::nullopt;
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    return find_battlemetrics_entry(reply, ip, port);
}

}  // namespace orven
