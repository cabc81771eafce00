/*
 * Parses, orders and prints semantic version text of the form MAJOR.MINOR.PATCH with an optional
 * "-" pre-release list and "+" build list. parse_semver cuts off the build part at the first '+',
 * then the pre-release part at the first '-' of what is left, then requires exactly three decimal
 * fields. Every rejection throws a CommandError through fail, quoting the whole input.
 * compare_semver returns -1, 0 or 1, and semver_text writes a parsed version back as text.
 */
#include <algorithm>
#include <charconv>

#include "updater/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

// Empty text is not digits, so an empty field fails number's first check.
bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty identifier is refused, which rejects "1.0.0-", "1.0.0+" and "a..b".
bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

[[noreturn]] void fail(std::string_view text, std::string_view why) {
    throw CommandError("invalid semantic version \"" + std::string(text) +
                       "\": " + std::string(why));
}

// "0" is accepted and "01" is refused. A digit string above 2^64−1, such as twenty nines, makes
// from_chars report out of range, which is reported as "too large".
std::uint64_t number(std::string_view whole, std::string_view part, std::string_view name) {
    if (!is_digits(part)) fail(whole, std::string(name) + " version is not a number");
    if (part.size() > 1 && part[0] == '0')
        fail(whole, std::string(name) + " version has a leading zero");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        fail(whole, std::string(name) + " version is too large");
    return value;
}

// Splits on '.' and checks each piece, so a trailing dot yields an empty last piece and fails.
// Leading zeros are refused only when `numeric_without_zeros` is set: parse_semver sets it for
// pre-release and not for build, so "+001" passes.
std::vector<std::string> identifiers(std::string_view whole, std::string_view part,
                                     bool numeric_without_zeros) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = part.find('.', start);
        // With npos as the length, substr takes the rest of the text, which is the last
        // identifier.
        const std::string_view id =
            part.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!is_identifier(id)) fail(whole, "empty or invalid identifier");
        if (numeric_without_zeros && is_digits(id) && id.size() > 1 && id[0] == '0')
            fail(whole, "numeric pre-release identifier has a leading zero");
        out.emplace_back(id);
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

// Expects a non-empty digit string: "0042" gives "42", and "000" gives the single "0" left by the
// last character.
std::string_view without_leading_zeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                           : digits.substr(first);
}

// Numeric identifiers rank below alphanumeric ones; a shorter list that is a prefix ranks lower.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool na = is_digits(a[i]), nb = is_digits(b[i]);
        if (na && nb) {
            // Build identifiers may carry leading zeros; the longer number is the larger.
            const std::string_view x = without_leading_zeros(a[i]), y = without_leading_zeros(b[i]);
            // Once zeros are stripped, a longer digit string is the larger number: "010" against
            // "9" compares "10" with "9", and the size 2 beats 1. Equal numbers such as "007" and
            // "7" fall through to the next position.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
        } else if (na != nb) {
            // Numeric against alphanumeric at the same position: the numeric side is lower
            // whichever list it is in.
            return na ? -1 : 1;
        } else if (const int c = a[i].compare(b[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    if (a.size() == b.size()) return 0;
    // All shared positions are equal, so the shorter list is lower: "alpha" is lower than
    // "alpha.1".
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

// '+' is split off first, so a dash inside the build part stays there: "1.0.0-rc+b-1" gives pre
// ["rc"] and build ["b-1"].
SemVer parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = identifiers(text, core.substr(plus + 1), false);
        core = core.substr(0, plus);
    }
    // The first '-' in the core starts the pre-release part, so "1.0.0-a-b" gives the single
    // identifier "a-b".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = identifiers(text, core.substr(dash + 1), true);
        core = core.substr(0, dash);
    }
    const auto d1 = core.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
        fail(text, "expected MAJOR.MINOR.PATCH");
    v.major = number(text, core.substr(0, d1), "major");
    v.minor = number(text, core.substr(d1 + 1, d2 - d1 - 1), "minor");
    v.patch = number(text, core.substr(d2 + 1), "patch");
    return v;
}

// Cores compare numerically, field by field, before any identifier is looked at.
int compare_semver(const SemVer& a, const SemVer& b) {
    for (const auto& [x, y] :
         {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A version with no pre-release ranks above one that has one: "1.0.0" is higher than
    // "1.0.0-rc.1".
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (const int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    // Build identifiers break the remaining ties, so "1.0.0+a" ranks above "1.0.0", which has an
    // empty build list.
    return compare_identifiers(a.build, b.build);
}

// The pairs hold pointers to the two lists, so neither vector is copied. '-' or '+' goes before
// the first identifier of a non-empty list and '.' before each later one.
std::string semver_text(const SemVer& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    for (const auto& [mark, parts] : {std::pair{'-', &version.pre}, {'+', &version.build}}) {
        for (std::size_t i = 0; i < parts->size(); ++i) {
            text += i == 0 ? mark : '.';
            text += (*parts)[i];
        }
    }
    return text;
}

}  // namespace orven::updater
