#pragma once
// Facilities that need the window itself: the native dialogs.

#include <gtk/gtk.h>

#include <vector>

#include "shell/facility.hpp"

namespace orven {

// dialog|open (files or a folder) over `parent`.
std::vector<Facility> window_facilities(GtkWindow* parent);

}  // namespace orven
