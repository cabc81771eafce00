#pragma once
// Start-up, the command table and the dispatcher.

#include <functional>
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

// Reads the call's arguments, runs the body and answers once, under the guard of every page
// call (answer_guarded): an argument or body error rejects the call with its text; any other
// exception rejects it with "internal error: …" and a log line.
void run_guarded(const Command& command, const CommandCall& call);

// Runs a page call where its mode says: on the thread of the client slot it takes, at once (on
// the main thread) when synchronous, else on the worker pool. Facilities take no slot.
void run_in_mode(Mode mode, Slot slot, std::function<void()> task);

// Answers one call. False only when no command has that name (the call is left untouched,
// and the shell rejects it with "Command {name} not found"). Synchronous commands answer
// before it returns, unless they take a client slot: those go to the slot's thread, and
// asynchronous ones to the worker pool.
bool invoke_handler(CommandCall call);
void run_command(const Command& command, CommandCall call);

// The back end's start, after any hand-over to a running launcher: the Steam library's
// variables set while no other thread reads the environment, the run's log file opened,
// earlier runs' leftovers removed, the settings loaded into the managed state. The client slots
// are filled later, by fill_client_slots.
std::unique_ptr<AppState> start_backend();

// Fills the Steam slot and the Discord slot, each on its slot's own thread, so that neither the
// Steam client nor Discord stands between the start and the window's first frame: the window
// calls it once it has been shown. The commands that take a slot wait there until it is filled.
// With `in_turn` (the headless runner, which has no window to show) Steam is filled and then
// Discord, and the call returns once both are.
void fill_client_slots(bool in_turn = false);

}  // namespace orven
