#pragma once
// JSON values and the strict readers every record and command argument goes through.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

// Ordered so that records are written with their keys in field order.
using Json = nlohmann::ordered_json;

// A value that does not fit what its reader expects. The message follows the usual
// "invalid type: string \"x\", expected u16" wording.
struct JsonReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How deep arrays and objects may nest in any text read from outside: records nest a few
// levels, and a deeper text would only cost memory and stack.
inline constexpr std::size_t kJsonMaxDepth = 128;

// Parses a whole text strictly: a byte-order mark, anything but JSON white space around the
// value, a key repeated within one object, and nesting deeper than kJsonMaxDepth are errors.
// Throws JsonReadError.
Json parse_strict(std::string_view text);

// A key repeated within one object: the keys (array positions in decimal) that lead from the
// outermost value to that object, and the key itself.
struct RepeatedKey {
    std::vector<std::string> path;
    std::string key;
    bool operator==(const RepeatedKey&) const = default;
};
// As parse_strict, but a repeated key is recorded in `repeats` instead of refused; the later
// value stands in the result.
Json parse_recording_repeats(std::string_view text, std::vector<RepeatedKey>& repeats);

// Writes compactly; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);
// Pretty-printed with two-space indentation, no newline at the end.
std::string dump_pretty(const Json& value);

// Describes a value as "string \"x\"", "integer `5`", "map" and so on.
std::string describe_unexpected(const Json& value);
[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);

std::string read_string(const Json& value);
bool read_bool(const Json& value);
std::uint16_t read_u16(const Json& value);
std::uint32_t read_u32(const Json& value);
std::int32_t read_i32(const Json& value);
std::uint64_t read_u64(const Json& value);
// Every element must be a string.
std::vector<std::string> read_string_list(const Json& value);

template <class T>
std::vector<T> read_list(const Json& value, T (*read_item)(const Json&)) {
    if (!value.is_array()) throw_invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) out.push_back(read_item(item));
    return out;
}

// Reads a record given as an object of named members (all required, others skipped) or as an
// array of exactly its fields in order. `on_field(index, value)` receives each field.
// `record_name` is the "struct Settings" text of the errors.
void read_record(const Json& value, std::string_view record_name,
                 std::span<const std::string_view> fields,
                 const std::function<void(std::size_t, const Json&)>& on_field);

// The string elements of an array in order; other elements are skipped.
std::vector<std::string> json_string_list(const Json& array);

// The value, or null when there is none.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace orven
