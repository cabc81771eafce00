#pragma once
// The window: application context, web view, page bridge, facilities and the event loop.

#include "core/settings.hpp"

namespace orven {

// Start-up steps 4 to 7. Returns the exit status when the event loop ends; a failure to
// build the application or its window prints a message on standard error and returns 1.
int run_shell(AppState& state, int argc, char** argv);

}  // namespace orven
