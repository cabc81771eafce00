#pragma once
// Start-up, the command table and the dispatcher.

#include <memory>
#include <vector>

#include "core/settings.hpp"
#include "util/command.hpp"
#include "util/thread_pool.hpp"

namespace orven {

// Every command, in table order.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// The workers the asynchronous commands run on.
ThreadPool& worker_pool();

// The thread of a client slot: it fills the slot and runs every command that takes it.
ThreadPool& slot_thread(Slot slot);

// Reads the call's arguments, runs the body and answers once, under a guard: an argument or
// body error rejects the call with its text; any other exception rejects it with
// "internal error: …" and a log line, never leaving the function.
void run_guarded(const Command& command, const CommandCall& call);

// Answers one call. False only when no command has that name (the call is left untouched,
// and the shell rejects it with "Command {name} not found"). Synchronous commands answer
// before it returns, unless they take a client slot: those go to the slot's thread, and
// asynchronous ones to the worker pool.
bool invoke_handler(CommandCall call);
void run_command(const Command& command, CommandCall call);

// Start-up step 1: the run's log file opened, earlier runs' leftovers removed, the settings
// loaded; after any hand-over to a running launcher. The client slots are filled by
// fill_client_slots.
std::unique_ptr<AppState> start_backend();

// Start-up steps 2 and 3, each on its slot's own thread, so that neither the Steam client nor
// Discord stands between the start and the window's first frame: the window calls it once it
// has been shown. The commands that take a slot wait there until it is filled. With `in_turn`
// (the headless runner, which has no window to show) Steam is filled and then Discord, and the
// call returns once both are.
void fill_client_slots(bool in_turn = false);

// The whole program: the back end, then the window and its event loop. Returns the exit status.
int run(int argc, char** argv);

}  // namespace orven
