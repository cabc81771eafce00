#pragma once
// The Windows command line for an argument vector: what CommandLineToArgvW reads back as the
// same vector. Pure text work, so it is checked on every platform.

#include <string>
#include <vector>

namespace orven::platform {

// Each argument that is empty or holds a blank or a tab is put in double quotes; a double
// quote is escaped with a backslash, and the backslashes before it (or before the closing
// quote) are doubled. Arguments are separated by one blank.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace orven::platform
