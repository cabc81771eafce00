#pragma once
// Bringing the window to the front when a later start asks for it.

#include <gtk/gtk.h>

#include <string>

namespace orven {

// Shows, restores and focuses `window`; `startup_id` is the later start's desktop activation id
// (or empty).
void bring_to_front(GtkWindow* window, const std::string& startup_id);

}  // namespace orven
