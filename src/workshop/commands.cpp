/*
 * Builds the Steam command rows: two of its own, then the mod-state and mod-action rows. Each row
 * reaches its slot through a wrapper that first takes back a connection released for a game. The
 * file also gives the hooks that release and resume the slot around a game launch.
 */
#include "workshop/commands.hpp"

#include "util/log.hpp"
#include "workshop/mod_actions.hpp"
#include "workshop/mod_state.hpp"
#include "workshop/steam_connection.hpp"

namespace orven {

std::vector<Command> workshop_commands_for(const SteamSlotSource& source) {
    // Every Steam command first takes back a connection given up for a game that has ended.
    const SteamSlotSource slot = [source]() -> SteamSlot& {
        // The wrapper holds the slot's lock only for resume_after_game and drops it before
        // returning. Each row then takes the lock again for its own work.
        SteamSlot& s = source();
        std::lock_guard lock(s.mutex);
        resume_after_game(s);
        return s;
    };
    std::vector<Command> rows = {
        {"steam_available", Mode::Sync,
         [slot](const Args&) {
             SteamSlot& s = slot();
             std::lock_guard lock(s.mutex);
             return Json(s.connection.has_value());
         },
         Slot::Steam},
        {"steam_run_callbacks", Mode::Sync,
         [slot](const Args&) {
             SteamSlot& s = slot();
             std::lock_guard lock(s.mutex);
             if (s.connection) s.connection->pump.run();
             return Json(nullptr);
         },
         Slot::Steam},
    };
    // Both groups' rows are moved in after the two rows above: the mod-state rows first, then the
    // mod-action rows.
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

namespace {

// Start-up fills STEAM_CLIENT; before that (tests of other modules) there is nothing to do.
template <class Body>
void with_filled_slot(Body body) {
    // When start-up has not filled the slot, the hook does nothing at all, not even log.
    if (SteamSlot* s = STEAM_CLIENT_if_filled()) {
        std::lock_guard lock(s->mutex);
        body(*s);
    }
}

}  // namespace

void release_steam_for_game(std::function<bool()> game_running) {
    with_filled_slot([&](SteamSlot& s) { release_for_game(s, std::move(game_running)); });
}

void steam_game_checked(bool running) {
    with_filled_slot([&](SteamSlot& s) { resume_after_game(s, running); });
}

void steam_game_not_started() {
    with_filled_slot([](SteamSlot& s) {
        // The line is logged only when s.hold is set; resume_now runs either way.
        if (s.hold) log_line("[Steam] The game was not started, initializing again");
        resume_now(s);
    });
}

}  // namespace orven
