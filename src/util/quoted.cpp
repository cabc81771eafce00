/*
 * Renders text as a double-quoted, backslash-escaped literal for diagnostics. quoted is the one
 * escaper; the path, list and map forms only turn their input into UTF-8 bytes, or join quoted
 * pieces with ", " inside brackets or braces.
 */
#include "util/quoted.hpp"

#include <cstdio>

namespace orven {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string quoted_path(const std::filesystem::path& path) {
    // The path's UTF-8 form is read as plain chars, so a non-ASCII folder name is quoted byte for
    // byte.
    const auto u8 = path.u8string();
    return quoted(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(std::string_view(items[i]));
    }
    return out + "]";
}

// Pairs come out in vector order, duplicates included; an empty vector gives "{}".
std::string quoted_map(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quoted(std::string_view(items[i].first)) + ": " +
               quoted(std::string_view(items[i].second));
    }
    return out + "}";
}

}  // namespace orven
