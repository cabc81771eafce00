/*
 * Builds the table of server-status commands. Each entry gives a command's name, runs it
 * asynchronously, declares its arguments with their kinds, and holds a handler that reads those
 * arguments, calls the querying code and turns the result into JSON. A source that fails shows up
 * in the returned status or list.
 */
#include "server_status/commands.hpp"

#include "server_status/server_query.hpp"

namespace orven {

std::vector<Command> server_status_commands() {
    return {
        {"query_server",
         Mode::Async,
         {{"ip", Kind::Text}, {"port", Kind::U16}, {"queryPort", Kind::U16}},
         [](const Args& args) -> Json {
             const std::string ip = args.text("ip");
             const std::uint16_t port = args.u16("port");
             const std::uint16_t query_port = args.u16("queryPort");
             return server_status_to_json(
                 query_server(ip, port, query_port, shipped_query_config()));
         }},
        {"query_servers",
         Mode::Async,
         {{"servers", Kind::ServerQueryList}},
         [](const Args& args) -> Json {
             // Every entry is read before any server is asked.
             const auto servers = args.list<ServerQuery>("servers", read_server_query);
             // One configuration serves the whole list, and the servers are asked one after
             // another, not in parallel.
             const QueryConfig config = shipped_query_config();
             Json answer = Json::object();
             for (const auto& server : servers) {
                 // The key uses the game port, not the query port. Two entries with the same ip
                 // and port share a key, so the later status replaces the earlier one.
                 answer[server.ip + ":" + std::to_string(server.port)] = server_status_to_json(
                     query_server(server.ip, server.port, server.query_port, config));
             }
             return answer;
         }},
        {"get_server_players",
         Mode::Async,
         {{"ip", Kind::Text}, {"queryPort", Kind::U16}},
         [](const Args& args) -> Json {
             const std::string ip = args.text("ip");
             const std::uint16_t query_port = args.u16("queryPort");
             Json answer = Json::array();
             for (const auto& player : get_server_players(ip, query_port)) {
                 answer.push_back(player_entry_to_json(player));
             }
             return answer;
         }},
    };
}

}  // namespace orven
