#pragma once
// JSON values and the strict readers every record and command argument goes through.

#include <cstddef>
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

// A text nested deeper than kMaxJsonDepth, refused by every reader.
struct JsonTooDeep : JsonReadError {
    using JsonReadError::JsonReadError;
};

// No reader takes values nested deeper than this: far beyond any record or reply we read, and
// shallow enough for the recursive writers and copies of the library.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Parses a whole text strictly: a byte-order mark, anything but JSON white space around the
// value, and a key repeated within one object are errors. Throws JsonReadError.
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

// A peer's reply (a web service, the update endpoint, Discord) as the library's own reader takes
// it: a byte-order mark passed over, a repeated key's later value standing; but, as in every
// reader here, nested no deeper than kMaxJsonDepth. Throws JsonReadError.
Json parse_reply(std::string_view text);

// Writes compactly; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);
// Pretty-printed with two-space indentation, no newline at the end.
std::string dump_pretty(const Json& value);
// For a log line: compact, then cut as log_summary does.
std::string dump_summary(const Json& value);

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
