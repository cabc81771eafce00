/*
 * Builds the command table once and dispatches page calls by name. invoke_handler finds the row,
 * run_command wraps it in run_guarded, and run_in_mode sends it to a slot's thread, the calling
 * thread or the worker pool. start_backend runs the start-up steps in order, and fill_client_slots
 * later starts the Steam and Discord clients on their slot threads.
 */
#include "lib.hpp"

#include <exception>
#include <future>

#include "community/commands.hpp"
#include "core/commands.hpp"
#include "core/startup.hpp"
#include "platform/paths.hpp"
#include "server_status/commands.hpp"
#include "util/call_guard.hpp"
#include "util/log.hpp"
#include "workshop/commands.hpp"
#include "workshop/steam_connection.hpp"

namespace orven {
namespace {

std::vector<Command> build_table() {
    // Settings rows come first, then core, server status, workshop and community rows, which sets
    // the table's order.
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

void run_guarded(const Command& command, const CommandCall& call) {
    answer_guarded(
        call.name, call.respond, [&] { return command.body(Args(call, command.params)); },
        "internal error: ");
}

const std::vector<Command>& command_table() {
    // Built by the first call and shared for the rest of the run; concurrent first calls wait for
    // that one initialisation.
    static const std::vector<Command> table = build_table();
    return table;
}

const Command* find_command(std::string_view name) {
    return find_row(command_table(), name);
}

ThreadPool& worker_pool() {
    static ThreadPool pool(8);
    return pool;
}

ThreadPool& slot_thread(Slot slot) {
    static const auto steam = ThreadPool::single();
    static const auto discord = ThreadPool::single();
    // There is one single-thread pool per slot, so a slot's commands run one at a time in
    // submission order; every slot but Discord maps to the Steam thread.
    return slot == Slot::Discord ? *discord : *steam;
}

void run_in_mode(Mode mode, Slot slot, std::function<void()> task) {
    if (slot != Slot::None) {
        slot_thread(slot).submit(std::move(task));
    } else if (mode == Mode::Sync) {
        task();
    } else {
        worker_pool().submit(std::move(task));
    }
}

void run_command(const Command& command, CommandCall call) {
    // The row is captured by reference, so it must outlive the task, as rows of command_table do;
    // the call is moved in.
    run_in_mode(command.mode, command.slot,
                [&command, call = std::move(call)] { run_guarded(command, call); });
}

bool invoke_handler(CommandCall call) {
    const Command* command = find_command(call.name);
    if (command == nullptr) return false;
    run_command(*command, std::move(call));
    return true;
}

std::unique_ptr<AppState> start_backend() {
    platform::ignore_broken_pipe();
    set_steam_environment();
    start_run_log();
    remove_leftovers_of_earlier_runs();
    return std::make_unique<AppState>(load_settings());
}

void fill_client_slots(bool in_turn) {
    const auto fill = [](Slot slot, void (*init)(), const char* tag) {
        auto filled = std::make_shared<std::promise<void>>();
        auto done = filled->get_future();
        slot_thread(slot).submit([filled, init, tag] {
            // Neither initializer is meant to throw; should one, the slot's commands try again.
            try {
                init();
            } catch (const std::exception& e) {
                log_error(std::string(tag) + " start-up failed: " + e.what());
            } catch (...) {
                log_error(std::string(tag) + " start-up failed");
            }
            // Set after either outcome, so an in_turn wait is never left hanging by a throwing
            // initialiser.
            filled->set_value();
        });
        return done;
    };
    auto steam = fill(Slot::Steam, init_steam_client, "[Steam]");
    if (in_turn) steam.wait();
    auto discord = fill(Slot::Discord, init_discord_client, "[Discord]");
    if (in_turn) discord.wait();
}

}  // namespace orven
