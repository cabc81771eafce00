#pragma once
// Text from the outside (datagrams, command output) as UTF-8 code points.

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.hpp"

namespace orven {

using platform::utf8_lossy;

// Code points of valid UTF-8 text (utf8_lossy's output).
std::u32string code_points(std::string_view utf8);
std::string utf8_from(std::u32string_view code_points);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);
// General category Nd, Nl or No: ASCII digits, other scripts' digits, superscripts, fractions.
bool is_unicode_numeric(char32_t c);

// Tokens between runs of Unicode white space; no empty tokens.
std::vector<std::string> split_unicode_space(std::string_view utf8);

}  // namespace orven
