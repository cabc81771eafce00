#pragma once
// The forms in which a secret could leave the program: as it is, URL-encoded in each way, and
// split in two (at a character's boundary, as a server splits a line of text).

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orven::test {

// Percent-encoding as URLs carry it: every byte but the unreserved ones, or every byte.
inline std::string percent_encoded(std::string_view text, const char* hex, bool every_byte,
                                   bool plus_for_blank) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (plus_for_blank && b == ' ') {
            out += '+';
        } else if (unreserved && !every_byte) {
            out += ch;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, hex, b);
            out += buf;
        }
    }
    return out;
}

// What each form is called, and the form.
inline std::vector<std::pair<std::string, std::string>> secret_forms(std::string_view secret) {
    std::size_t half = secret.size() / 2;
    while (half > 0 && (static_cast<unsigned char>(secret[half]) & 0xC0) == 0x80) --half;
    const std::string s(secret);
    return {
        {"plain", s},
        {"percent-encoded", percent_encoded(s, "%%%02X", false, false)},
        {"percent-encoded, lower case", percent_encoded(s, "%%%02x", false, false)},
        {"form-encoded", percent_encoded(s, "%%%02X", false, true)},
        {"every byte percent-encoded", percent_encoded(s, "%%%02X", true, false)},
        {"first half", s.substr(0, half)},
        {"second half", s.substr(half)},
        {"second half, percent-encoded", percent_encoded(s.substr(half), "%%%02X", false, false)},
    };
}

}  // namespace orven::test
