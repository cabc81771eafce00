#pragma once
// The characters of UTF-8 text as a reader meets them: which ones show nothing or steer the
// display, and the forms in which outside text may reach a log line or the player's eyes.

#include <cstddef>
#include <string>
#include <string_view>

namespace orven {

// One character of a text, or one maximal invalid part of it (which then stands for itself).
struct Char {
    char32_t code = 0;  // U+FFFD for an invalid part
    std::string_view bytes;
    bool valid = true;
};
// The character or invalid part that begins at `pos` (< text.size()), by the strict UTF-8 rules
// (no overlong forms, no surrogates, nothing above U+10FFFF).
Char char_at(std::string_view text, std::size_t pos);

template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Char c = char_at(text, pos);
        visit(c);
        pos += c.bytes.size();
    }
}

// C0 (NUL included), DEL and C1.
bool is_control_char(char32_t c);
// What shows nothing or changes how the text around it shows: the format characters (Unicode
// Cf: zero-width ones, the byte-order mark, bidirectional overrides and isolates), the line and
// paragraph separators, the other default-ignorable characters, and the letters that draw a
// blank (the Hangul fillers, the braille blank).
bool is_invisible_char(char32_t c);

// The text as one log line: controls written as \b, \t, \n, \f, \r or \u00XX (NUL \u0000), the
// line and paragraph separators as \u2028 and \u2029, a byte that is no UTF-8 as \xXX; all else
// as it is. The escapes are JSON's, so a JSON text stays the same JSON.
std::string log_safe(std::string_view text);
// Outside text for the player to read: each control or invisible character, and each invalid
// part, shown as U+FFFD.
std::string player_visible(std::string_view text);

}  // namespace orven
