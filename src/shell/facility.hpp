#pragma once
// The shell's own facilities: the functions the page reaches as "plugin:<facility>|<command>".
// This header knows nothing of GTK: facilities are plain functions over JSON, so they are tested
// without a window.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/command.hpp"
#include "util/json.hpp"

namespace orven {

// Sends one message to a page channel. Callable from any thread; the shell delivers the
// messages in the order sent, on the main loop.
using ChannelSender = std::function<void(const Json& message)>;

struct FacilityCall {
    std::string name;  // the full name, e.g. "plugin:updater|check"
    Json args = Json::object();
    // Delivers a message to the page channel with this id; supplied by the shell (tests: a fake).
    std::function<void(std::uint64_t channel_id, const Json& message)> post_to_channel = nullptr;

    // The channel that the page put under `key` ("__CHANNEL__:<id>"); CommandError when the
    // argument is missing or is not a channel.
    ChannelSender channel(std::string_view key) const;
};

// A row of the shell's own, run as a command row is (the same modes, refusal and guard): Sync for
// quick work on the main thread, Async for blocking work (network, files) on the worker pool.
struct Facility {
    std::string_view name;  // the full name, e.g. "plugin:process|restart"
    Mode mode;
    // Gives the answer; throws CommandError to reject the call. Any other exception rejects it
    // with its own text.
    std::function<Json(const FacilityCall&)> body;
};

// The command-line arguments of the running program, its own path first (for a restart and
// for the installer's "/ARGS"). Set once by the shell at start-up.
std::vector<std::string> program_arguments();
void set_program_arguments(std::vector<std::string> args);

// Ends the program with this status: the shell leaves its event loop; without a shell the
// process exits. Callable from any thread.
void request_exit(int status);
void set_exit_handler(std::function<void(int status)> handler);

// Every facility command this shell offers. Granted names that are not here answer
// "Command {name} not found".
const std::vector<Facility>& facility_table();
const Facility* find_facility(std::string_view name);

// Each facility contributes its rows (facility_table() concatenates them).
std::vector<Facility> app_facilities();      // app|version, name, identifier, bundle_type
std::vector<Facility> opener_facilities();   // opener|open_url within the URL scope
std::vector<Facility> process_facilities();  // process|exit, process|restart
std::vector<Facility> updater_facilities();  // updater.cpp: updater|* and resources|close

// The rows each window adds over its own handle (gtk/, win/): dialog|open through the window's
// own picker. Built without a window, they still give their names.
std::vector<Facility> window_facility_rows(std::function<Json(const FacilityCall&)> open_dialog);

}  // namespace orven
