#pragma once
// The version this program is, as the build set it ("1.0.3").

#include <string_view>

namespace orven {

std::string_view app_version();

}  // namespace orven
