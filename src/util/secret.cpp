#include "util/secret.hpp"

#include <algorithm>
#include <optional>

namespace orven {
namespace {

std::optional<unsigned> hex_value(std::string_view digits) {
    unsigned value = 0;
    for (const char d : digits) {
        value <<= 4;
        if (d >= '0' && d <= '9') {
            value |= static_cast<unsigned>(d - '0');
        } else if (d >= 'a' && d <= 'f') {
            value |= static_cast<unsigned>(d - 'a' + 10);
        } else if (d >= 'A' && d <= 'F') {
            value |= static_cast<unsigned>(d - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// How many bytes of `text` from `at` stand for the byte `b` in an encoded form (not as itself);
// 0 when none do.
std::size_t encoded_as(std::string_view text, std::size_t at, unsigned char b) {
    const std::string_view rest = text.substr(at);
    if (rest.empty()) return 0;
    if (rest[0] == '+' && b == ' ') return 1;
    const auto coded = [&](std::size_t skip, std::size_t digits) -> std::size_t {
        if (rest.size() < skip + digits) return 0;
        const auto value = hex_value(rest.substr(skip, digits));
        return value && *value == b ? skip + digits : 0;
    };
    if (rest[0] == '%') return coded(1, 2);
    if (rest[0] != '\\' || rest.size() < 2) return 0;
    switch (rest[1]) {
        case 'b':
            return b == '\b' ? 2 : 0;
        case 't':
            return b == '\t' ? 2 : 0;
        case 'n':
            return b == '\n' ? 2 : 0;
        case 'f':
            return b == '\f' ? 2 : 0;
        case 'r':
            return b == '\r' ? 2 : 0;
        case '0':
            return b == 0 ? 2 : 0;
        case 'x':
            return coded(2, 2);
        case 'u':
            // JSON's \u00XX, and the quoted form's \u{X} or \u{XX}.
            if (rest.size() > 2 && rest[2] == '{') {
                for (const std::size_t digits : {1u, 2u}) {
                    if (rest.size() > 3 + digits && rest[3 + digits] == '}' && coded(3, digits))
                        return 4 + digits;
                }
                return 0;
            }
            return coded(2, 4);
        default:
            return static_cast<unsigned char>(rest[1]) == b ? 2 : 0;
    }
}

// A secret this short is in every other word: it is masked only where it stands as a word.
constexpr std::size_t kShortSecret = 4;

bool stands_alone(std::string_view text, std::size_t begin, std::size_t end) {
    const auto word = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (static_cast<unsigned char>(c) & 0x80) != 0;
    };
    return (begin == 0 || !word(text[begin - 1])) && (end == text.size() || !word(text[end]));
}

struct Run {
    std::size_t matched = 0;  // bytes of the secret
    std::size_t end = 0;      // where it ends in the text
};

// The longest run of the secret's bytes from `from` on that the text spells from `at` on, each
// byte as itself or encoded.
Run run_at(std::string_view text, std::size_t at, std::string_view secret, std::size_t from) {
    Run best{0, at};
    if (from == secret.size() || at == text.size()) return best;
    const auto b = static_cast<unsigned char>(secret[from]);
    for (const std::size_t n : {static_cast<unsigned char>(text[at]) == b ? std::size_t{1} : 0,
                                encoded_as(text, at, b)}) {
        if (n == 0) continue;
        const Run rest = run_at(text, at + n, secret, from + 1);
        if (rest.matched + 1 > best.matched) best = {rest.matched + 1, rest.end};
        if (best.matched == secret.size() - from) break;
    }
    return best;
}

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
    if (secret.empty()) return std::string(text);
    // Counted in characters, as a server that splits a secret splits it.
    const auto characters = [](std::string_view bytes) {
        return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    const std::size_t whole = characters(secret);
    const std::size_t piece = std::min(whole, std::max<std::size_t>(6, whole / 3));
    std::string out;
    out.reserve(text.size());
    bool masking = false;
    for (std::size_t at = 0; at < text.size();) {
        // The longest run of the secret that starts here, from any of its bytes.
        Run longest;
        std::size_t longest_from = 0;
        for (std::size_t from = 0; from + longest.matched < secret.size(); ++from) {
            const Run run = run_at(text, at, secret, from);
            if (run.matched > longest.matched) {
                longest = run;
                longest_from = from;
            }
        }
        if (longest.matched > 0 &&
            characters(secret.substr(longest_from, longest.matched)) >= piece &&
            (whole >= kShortSecret || stands_alone(text, at, longest.end))) {
            if (!masking) out += "***";
            masking = true;
            at = longest.end;
        } else {
            masking = false;
            out += text[at++];
        }
    }
    return out;
}

}  // namespace orven
