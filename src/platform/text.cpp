/*
 * Checks and repairs UTF-8 by walking the text with for_each_char: is_utf8 needs every piece
 * valid, and utf8_lossy copies valid pieces and replaces each invalid one.
 */
#include "platform/text.hpp"

#include "util/chars.hpp"

namespace orven::platform {

bool is_utf8(std::string_view bytes) {
    bool valid = true;
    for_each_char(bytes, [&](const Char& c) { valid = valid && c.valid; });
    return valid;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Sized for text where nothing needs replacing.
    out.reserve(bytes.size());
    for_each_char(bytes, [&](const Char& c) {
        if (c.valid) {
            out += c.bytes;
        } else {
            out += "\xEF\xBF\xBD";
        }
    });
    return out;
}

}  // namespace orven::platform
