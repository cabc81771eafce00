#pragma once
// The process environment.

#include <string>

namespace orven::platform {

// Sets (or replaces) a variable for this process and the children it starts.
void set_environment(const std::string& name, const std::string& value);

}  // namespace orven::platform
