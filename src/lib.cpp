#include "lib.hpp"

#include <exception>

#include "community/commands.hpp"
#include "core/commands.hpp"
#include "platform/paths.hpp"
#include "server_status/commands.hpp"
#include "util/log.hpp"
#include "workshop/commands.hpp"

namespace orven {
namespace {

std::vector<Command> build_table() {
    std::vector<Command> table = settings_commands();
    const SteamHooks steam{[] { release_steam_for_game(is_game_running); }, steam_game_not_started,
                           steam_game_checked};
    for (auto rows : {core_commands(steam), server_status_commands(), workshop_commands(),
                      community_commands()}) {
        for (auto& row : rows) table.push_back(std::move(row));
    }
    return table;
}

}  // namespace

// No exception ever leaves a command.
void run_guarded(const Command& command, const CommandCall& call) {
    try {
        const Args args(call);
        Json answer = command.body(args);
        call.respond(true, answer);
    } catch (const ArgumentError& e) {
        call.respond(false, Json(e.what()));
    } catch (const CommandError& e) {
        call.respond(false, Json(e.what()));
    } catch (const std::exception& e) {
        log_line("[Command] " + call.name + " failed: " + e.what());
        call.respond(false, Json(std::string("internal error: ") + e.what()));
    } catch (...) {
        log_line("[Command] " + call.name + " failed");
        call.respond(false, Json("internal error"));
    }
}

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = build_table();
    return table;
}

const Command* find_command(std::string_view name) {
    for (const auto& row : command_table()) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

ThreadPool& worker_pool() {
    static ThreadPool pool(8);
    return pool;
}

bool invoke_handler(CommandCall call) {
    const Command* command = find_command(call.name);
    if (command == nullptr) return false;
    if (command->mode == Mode::Sync) {
        run_guarded(*command, call);
    } else {
        worker_pool().submit([command, call = std::move(call)] { run_guarded(*command, call); });
    }
    return true;
}

std::unique_ptr<AppState> start_backend() {
    platform::ignore_broken_pipe();
    auto state = std::make_unique<AppState>(load_settings());
    init_steam_client();
    init_discord_client();
    return state;
}

}  // namespace orven
