#pragma once
// The window: application context, web view, page bridge, facilities and the event loop.

#include "core/settings.hpp"

namespace orven {

// Start-up steps 4 to 7. When the event loop ends (the window closed, or the page asked for
// exit or restart) the process ends at once with its status; nothing runs after the loop. A
// failure to build the application or its window (no display included) prints a message on
// standard error and returns 1.
int run_shell(AppState& state, int argc, char** argv);

// Called first of all. Windows: one launcher per user; when one runs already, its window is
// brought to the front and this start answers true, to end before doing anything else.
// Elsewhere always false.
bool hand_over_to_running_window();

}  // namespace orven
