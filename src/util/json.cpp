/*
 * Strict JSON reading and the typed readers built on it. StrictBuilder receives the library's SAX
 * events and assembles the value itself, keeping pointers to the open containers, a key set for
 * each of them and the path to the innermost one, so that it can refuse, record or pass over a
 * repeated key and stop past kMaxJsonDepth. The three parse functions differ only in how the
 * builder is set and in whether a leading byte-order mark is allowed. The readers throw
 * JsonReadError naming what was found, through describe_unexpected, and what was expected.
 */
#include "util/json.hpp"

#include <cmath>
#include <limits>
#include <set>

#include "util/log.hpp"

namespace orven {
namespace {

// Builds an ordered_json from SAX events, refusing repeated keys within one object.
class StrictBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    // Only the first failure's text is kept; later ones leave it as it is.
    std::string error;
    // Marks a stop caused by nesting rather than syntax, so that parse_with throws JsonTooDeep.
    bool too_deep = false;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) {
        if (!put(Json::object())) return false;
        // Arrays push an empty key set too, so that leave can pop one entry for either kind of
        // container.
        keys_.emplace_back();
        return true;
    }
    // Set: a repeated key is recorded there and the later value stands.
    std::vector<RepeatedKey>* repeats = nullptr;
    // A repeated key's later value stands, unrecorded.
    bool keep_later = false;

    // A key's first use is inserted into the open object's set. A repeat is either recorded with
    // the current path, refused, or passed over. Whenever the parse goes on, the key becomes
    // pending_key_, so put overwrites the earlier value in place and the key keeps its first
    // position: {"a":1,"a":2} gives {"a":2} and records path [] and key "a".
    bool key(string_t& k) {
        if (!keys_.back().insert(k).second) {
            if (repeats != nullptr)
                repeats->push_back({path_, k});
            else if (!keep_later)
                return fail("duplicate field `" + k + "`");
        }
        pending_key_ = k;
        return true;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) {
        if (!put(Json::array())) return false;
        keys_.emplace_back();
        return true;
    }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) {
        // The library's message with the byte offset where parsing stopped.
        return fail(std::string(e.what()) + " (byte " + std::to_string(position) + ")");
    }

  private:
    // Returning false tells sax_parse to stop.
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    // Places a value where the parser stands: as the root when nothing is open, appended to the
    // open array, or under pending_key_ in the open object. A container is then pushed, so that
    // the values that follow go inside it.
    bool put(Json v) {
        const bool container = v.is_structured();
        // stack_ holds the open containers and scalars are not counted, so 64 nested arrays are
        // accepted and a 65th is refused.
        if (container && stack_.size() >= kMaxJsonDepth) {
            too_deep = true;
            return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        Json* slot = nullptr;
        if (stack_.empty()) {
            root = std::move(v);
            slot = &root;
        } else if (stack_.back()->is_array()) {
            // The position the child will take in the array, as decimal text.
            if (container) path_.push_back(std::to_string(stack_.back()->size()));
            stack_.back()->push_back(std::move(v));
            slot = &stack_.back()->back();
        } else {
            if (container) path_.push_back(pending_key_);
            slot = &(*stack_.back())[pending_key_];
            *slot = std::move(v);
        }
        if (container) stack_.push_back(slot);
        return true;
    }
    // Pops the closing container. The path shrinks only when that container had a parent, because
    // the root never pushed a path element.
    bool leave() {
        keys_.pop_back();
        stack_.pop_back();
        if (!path_.empty() && !stack_.empty()) path_.pop_back();
        return true;
    }
    // These pointers stay valid because a parent only grows after its previous child has closed,
    // so only the newest child of each open container is ever on this stack.
    std::vector<Json*> stack_;
    std::vector<std::set<std::string>> keys_;
    std::string pending_key_;
    std::vector<std::string> path_;  // the keys and positions that lead to the open container
};

// Takes an integer of either stored sign that lies within 0 to the maximum of T; any float, even
// 3.0, is a type error. For u16, 65535 passes, while 65536 and -1 each give "invalid value:
// integer `…`, expected u16".
template <class T>
T read_unsigned(const Json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= std::numeric_limits<T>::max()) return static_cast<T>(v);
        throw JsonReadError("invalid value: integer `" + std::to_string(v) + "`, expected " +
                            std::string(name));
    }
    if (value.is_number_integer()) {
        // A value built in code is stored signed even when it is not negative.
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max())
            return static_cast<T>(v);
        throw JsonReadError("invalid value: integer `" + std::to_string(v) + "`, expected " +
                            std::string(name));
    }
    throw_invalid_type(value, name);
}

}  // namespace

namespace {

bool starts_with_bom(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB &&
           static_cast<unsigned char>(text[2]) == 0xBF;
}

// The parser itself passes over a byte-order mark.
Json parse_with(std::string_view text, StrictBuilder& builder, bool bom_allowed = false) {
    if (!bom_allowed && starts_with_bom(text))
        throw JsonReadError("expected value at line 1 column 1");
    // sax_parse reads the range strictly by default, so anything other than white space after the
    // value is a parse error.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    // Depth is told apart first so that callers can catch JsonTooDeep on its own; it is still a
    // JsonReadError.
    if (!ok && builder.too_deep) throw JsonTooDeep(builder.error);
    if (!ok) throw JsonReadError(builder.error.empty() ? "invalid JSON" : builder.error);
    return std::move(builder.root);
}

}  // namespace

Json parse_strict(std::string_view text) {
    StrictBuilder builder;
    return parse_with(text, builder);
}

Json parse_recording_repeats(std::string_view text, std::vector<RepeatedKey>& repeats) {
    StrictBuilder builder;
    builder.repeats = &repeats;
    return parse_with(text, builder);
}

Json parse_reply(std::string_view text) {
    StrictBuilder builder;
    builder.keep_later = true;
    return parse_with(text, builder, true);
}

std::string dump_compact(const Json& value) {
    // Indent -1 gives the compact form, ensure_ascii false keeps non-ASCII text as UTF-8, and
    // replace substitutes invalid bytes instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_summary(const Json& value) {
    return log_summary(dump_compact(value));
}

// Floats are shown through dump, so 1.5 shows as `1.5`. Strings go through dump_compact, so their
// quotes and escapes appear, as in string "x".
std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + dump_compact(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

void throw_invalid_type(const Json& value, std::string_view expected) {
    throw JsonReadError("invalid type: " + describe_unexpected(value) + ", expected " +
                        std::string(expected));
}

std::string read_string(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "a string");
    return value.get<std::string>();
}

bool read_bool(const Json& value) {
    if (!value.is_boolean()) throw_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::uint16_t read_u16(const Json& value) {
    return read_unsigned<std::uint16_t>(value, "u16");
}
std::uint32_t read_u32(const Json& value) {
    return read_unsigned<std::uint32_t>(value, "u32");
}
std::uint64_t read_u64(const Json& value) {
    return read_unsigned<std::uint64_t>(value, "u64");
}

// Parsed non-negative numbers arrive unsigned and negative ones signed, so both branches check
// against the i32 range: 2147483648 arrives unsigned and fails, while -5 arrives signed and
// passes.
std::int32_t read_i32(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(v);
        throw JsonReadError("invalid value: integer `" + std::to_string(v) + "`, expected i32");
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(v);
        throw JsonReadError("invalid value: integer `" + std::to_string(v) + "`, expected i32");
    }
    throw_invalid_type(value, "i32");
}

std::vector<std::string> read_string_list(const Json& value) {
    if (!value.is_array()) throw_invalid_type(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a string throws from read_string, and no partial list is
    // returned.
    for (const auto& item : value) out.push_back(read_string(item));
    return out;
}

// In the object form, each member whose key matches a field goes to on_field in the object's
// order, and the members that do not match are skipped. Every field must then have been seen. In
// the array form the length must equal the field count: with two fields in "struct X", [1] gives
// "invalid length 1, expected struct X with 2 elements", and [1,2,3] gives "invalid length 3,
// expected fewer elements in array".
void read_record(const Json& value, std::string_view record_name,
                 std::span<const std::string_view> fields,
                 const std::function<void(std::size_t, const Json&)>& on_field) {
    const std::string name(record_name);
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (key == fields[i]) {
                    on_field(i, member);
                    seen[i] = true;
                    break;
                }
            }
        }
        // Checked after all members are handed over, so on_field may already have run for other
        // fields before a missing one throws.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i]) throw JsonReadError("missing field `" + std::string(fields[i]) + "`");
        }
        return;
    }
    if (value.is_array()) {
        if (value.size() < fields.size()) {
            throw JsonReadError("invalid length " + std::to_string(value.size()) + ", expected " +
                                name + " with " + std::to_string(fields.size()) +
                                (fields.size() == 1 ? " element" : " elements"));
        }
        if (value.size() > fields.size()) {
            throw JsonReadError("invalid length " + std::to_string(value.size()) +
                                ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < fields.size(); ++i) on_field(i, value[i]);
        return;
    }
    // Any other value, such as a string or a number, is a type error that names the record.
    throw_invalid_type(value, name);
}

std::vector<std::string> json_string_list(const Json& array) {
    std::vector<std::string> out;
    // Lenient, unlike read_string_list: a value that is not an array gives an empty list, not an
    // error.
    if (!array.is_array()) return out;
    for (const auto& item : array) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace orven
