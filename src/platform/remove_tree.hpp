#pragma once
// Removing a folder with everything in it.

#include <filesystem>

#include "platform/outcome.hpp"

namespace orven::platform {

// Removes `path` and all it holds. Links (symbolic links, and junctions on Windows) are removed
// as links and never followed, so nothing outside `path` is touched. What was removed before a
// failure stays removed; the failure gives the system's description.
Outcome remove_tree(const std::filesystem::path& path);

}  // namespace orven::platform
