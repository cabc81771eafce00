/*
 * Converts the server records to and from JSON. It reads a ServerQuery from an argument value
 * through read_record, and writes ServerStatus and PlayerEntry values as JSON objects.
 */
#include "server_status/records.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace orven {

ServerQuery read_server_query(const Json& value) {
    static constexpr std::array<std::string_view, 3> kFields = {"ip", "port", "queryPort"};
    ServerQuery out;
    read_record(value, "struct ServerQuery", kFields, [&](std::size_t i, const Json& v) {
        // The index picks the field by its place in kFields: 0 is "ip", 1 is "port", and any other
        // index is "queryPort".
        switch (i) {
            case 0:
                out.ip = read_string(v);
                break;
            case 1:
                out.port = read_u16(v);
                break;
            default:
                out.query_port = read_u16(v);
                break;
        }
    });
    return out;
}

namespace {
// The shortest decimal that reads back as the same float, so 0.1f is written 0.1, not
// 0.10000000149011612.
double shortest_double(float value) {
    char text[32];
    // to_chars without a precision writes the shortest text that reads back as the same float.
    // Reading that text as a double turns 0.1f into the double nearest 0.1. If from_chars fails,
    // out keeps the widened float.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double out = value;
    std::from_chars(text, end, out);  // locale-independent, unlike strtod
    return out;
}
}  // namespace

Json server_status_to_json(const ServerStatus& status) {
    Json mods = Json::array();
    for (const auto& mod : status.mods) mods.push_back(mod_info_to_json(mod));
    Json j = Json::object();
    j["online"] = status.online;
    j["players"] = status.players;
    j["max_players"] = status.max_players;
    j["ping"] = status.ping;
    j["name"] = json_or_null(status.name);
    j["map"] = json_or_null(status.map);
    j["time"] = json_or_null(status.time);
    j["mods"] = std::move(mods);
    return j;
}

Json player_entry_to_json(const PlayerEntry& player) {
    Json j = Json::object();
    j["name"] = player.name;
    j["score"] = player.score;
    // NaN and infinities become null; other durations pass through shortest_double.
    j["duration"] =
        std::isfinite(player.duration) ? Json(shortest_double(player.duration)) : Json(nullptr);
    return j;
}

}  // namespace orven
