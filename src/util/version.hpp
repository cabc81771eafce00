#pragma once
// The version this program is, as the build set it (ORVEN_VERSION of CMakeLists.txt).

#include <string_view>

namespace orven {

std::string_view app_version();

}  // namespace orven
