#pragma once
// Start-up, the command table and the dispatcher.

#include <memory>
#include <vector>

#include "core/settings.hpp"
#include "util/command.hpp"
#include "util/thread_pool.hpp"

namespace orven {

// All 37 commands, in table order.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// The workers the asynchronous commands run on.
ThreadPool& worker_pool();

// Reads the call's arguments, runs the body and answers once, under a guard: an argument or
// body error rejects the call with its text; any other exception rejects it with
// "internal error: …" and a log line, never leaving the function.
void run_guarded(const Command& command, const CommandCall& call);

// Answers one call. False only when no command has that name (the call is left untouched,
// and the shell rejects it with "Command {name} not found"). Synchronous commands answer
// before it returns; asynchronous ones are handed to the worker pool.
bool invoke_handler(CommandCall call);

// Start-up steps 1 to 3: settings loaded, Steam and Discord slots filled.
std::unique_ptr<AppState> start_backend();

// The whole program: the back end, then the window and its event loop. Returns the exit status.
int run(int argc, char** argv);

}  // namespace orven
