#include "util/chars.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orven {
namespace {

struct Range {
    char32_t first, last;
};

// Sorted, not touching: Cf, Zl, Zp, the default-ignorable code points, and the blank letters.
constexpr std::array<Range, 26> kInvisible = {{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, joiners, direction marks
    {0x2028, 0x202E},    // line and paragraph separators, embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates
    {0x2800, 0x2800},    // braille blank
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // byte-order mark
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0000, 0xE0FFF},  // tags, variation selectors supplement
}};

void append_hex(std::string& out, const char* format, unsigned value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

Char char_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, text.substr(pos, 1), true};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, text.substr(pos, 1), false};
    }
    // An invalid part is as long as the start of a sequence it holds (the "maximal subpart").
    for (std::size_t k = 1; k <= need; ++k) {
        if (pos + k >= text.size()) return {0xFFFD, text.substr(pos, k), false};
        const unsigned char c = byte(pos + k);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            return {0xFFFD, text.substr(pos, k), false};
        code = (code << 6) | (c & 0x3F);
    }
    return {code, text.substr(pos, need + 1), true};
}

bool is_control_char(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_invisible_char(char32_t c) {
    const auto* at = std::lower_bound(kInvisible.begin(), kInvisible.end(), c,
                                      [](const Range& r, char32_t v) { return r.last < v; });
    return at != kInvisible.end() && at->first <= c;
}

std::string log_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](const Char& c) {
        if (!c.valid) {
            for (const char b : c.bytes) append_hex(out, "\\x%02X", static_cast<unsigned char>(b));
            return;
        }
        if (!is_control_char(c.code) && c.code != 0x2028 && c.code != 0x2029) {
            out += c.bytes;
            return;
        }
        switch (c.code) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                append_hex(out, "\\u%04X", static_cast<unsigned>(c.code));
        }
    });
    return out;
}

std::string player_visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](const Char& c) {
        if (!c.valid || is_control_char(c.code) || is_invisible_char(c.code)) {
            out += "\xEF\xBF\xBD";
        } else {
            out += c.bytes;
        }
    });
    return out;
}

}  // namespace orven
