#pragma once
// Facilities that need the window itself: the native dialogs.

#include <windows.h>

#include <vector>

#include "shell/facility.hpp"

namespace orven {

// dialog|open (files or a folder) over `parent`, through the system's IFileOpenDialog.
std::vector<Facility> window_facilities(HWND parent);

}  // namespace orven
