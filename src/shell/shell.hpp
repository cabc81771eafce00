#pragma once
// The window: application context, web view, page bridge, facilities and the event loop. The
// start is written once (run_window); each engine supplies the hooks below.

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "platform/outcome.hpp"

namespace orven {

struct AppContext;

// The whole program: a later start hands over to the running window; otherwise the back end,
// then the window and its event loop. Returns the exit status.
int run(int argc, char** argv);

// The window over this system's engine; the status the program ends with.
int run_shell(AppState& state, int argc, char** argv);

// Called first of all: one launcher per user. When one runs already, its window is brought to
// the front and this start answers true, to end before doing anything else.
bool hand_over_to_running_window();

// What a window engine does for the shared start.
class WindowEngine {
  public:
    virtual ~WindowEngine() = default;
    // The program's arguments as the system holds them, its own path first.
    virtual std::vector<std::string> arguments(int argc, char** argv);
    // Before the configuration is read: what the engine must know before it starts.
    virtual void prepare() {}
    // Starts the engine and opens the window around the page `context` describes, with `state`
    // for the page's calls; the reason when it cannot.
    virtual platform::Outcome open(const AppContext& context, AppState& state) = 0;
    // Leaves the event loop; callable from any thread. The loop's status is `status`.
    virtual void end(int status) = 0;
    // Runs the event loop until the window closes or end() is called; the status.
    virtual int run() = 0;
    // Tells the player that the program cannot start (standard error by default).
    virtual void tell_failure(const std::string& text);
};

// The start both windows share: the program's arguments recorded, the engine prepared, the
// compiled-in configuration built, the window opened and its loop run. A failure to build the
// configuration or to open the window (no display included) tells why, "error while running
// application: …", and ends with 1. When the loop ends the process ends at once with its
// status: nothing runs after the loop.
[[noreturn]] void run_window(WindowEngine& engine, AppState& state, int argc, char** argv);

// Ends a start that failed, as run_window does: for an engine's own checks deep in open().
[[noreturn]] void fail_start(WindowEngine& engine, const std::string& reason);

}  // namespace orven
