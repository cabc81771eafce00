#pragma once
// Text that comes from other programs and files: checked or repaired as UTF-8.

#include <string>
#include <string_view>

namespace orven::platform {

bool is_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one for each maximal invalid part.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orven::platform
