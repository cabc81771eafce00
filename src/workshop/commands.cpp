#include "workshop/commands.hpp"

#include "workshop/mod_actions.hpp"
#include "workshop/mod_state.hpp"
#include "workshop/steam_connection.hpp"

namespace orven {

std::vector<Command> workshop_commands_for(const SteamSlotSource& slot) {
    std::vector<Command> rows = {
        {"steam_available", Mode::Sync,
         [slot](const Args&) {
             SteamSlot& s = slot();
             std::lock_guard lock(s.mutex);
             return Json(s.connection.has_value());
         }},
        {"steam_run_callbacks", Mode::Sync,
         [slot](const Args&) {
             SteamSlot& s = slot();
             std::lock_guard lock(s.mutex);
             if (s.connection) s.connection->pump.run();
             return Json(nullptr);
         }},
    };
    for (auto group : {mod_state_commands(slot), mod_action_commands(slot)}) {
        for (auto& row : group) rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Command> workshop_commands() {
    return workshop_commands_for([]() -> SteamSlot& { return STEAM_CLIENT(); });
}

void init_steam_client() {
    STEAM_CLIENT();
}

}  // namespace orven
