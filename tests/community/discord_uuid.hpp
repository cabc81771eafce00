#pragma once

#include <regex>
#include <string>

namespace orven::testing {

// 36 lower-case hex characters in 8-4-4-4-12 groups, version 4, RFC 4122 variant.
inline bool is_v4_uuid(const std::string& text) {
    static const std::regex pattern(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(text, pattern);
}

}  // namespace orven::testing
