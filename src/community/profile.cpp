#include "community/profile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/text.hpp"

namespace orven {
namespace {

constexpr std::array<std::string_view, 1> kStorageFields = {"m_products"};
constexpr std::array<std::string_view, 6> kProductFields = {
    "m_code", "m_name", "m_type", "m_itemsArray", "m_vehicle", "m_teleport_position"};
constexpr std::array<std::string_view, 2> kVehicleFields = {"m_vehicle", "m_attachments"};
constexpr std::array<std::string_view, 2> kItemFields = {"m_item", "m_count"};

ShopProductItem read_item(const Json& value) {
    ShopProductItem out;
    read_record(value, "struct ShopProductItem", kItemFields, [&](std::size_t i, const Json& v) {
        if (i == 0) {
            out.m_item = read_string(v);
        } else {
            out.m_count = read_i32(v);
        }
    });
    return out;
}

ShopVehicle read_vehicle(const Json& value) {
    ShopVehicle out;
    read_record(value, "struct ShopVehicle", kVehicleFields, [&](std::size_t i, const Json& v) {
        if (i == 0) {
            out.m_vehicle = read_string(v);
        } else {
            out.m_attachments = read_string_list(v);
        }
    });
    return out;
}

ShopProduct read_product(const Json& value) {
    // m_vehicle alone may be left out of the object form; missing means no vehicle.
    if (value.is_object() && !value.contains("m_vehicle")) {
        Json filled = value;
        filled["m_vehicle"] = nullptr;
        return read_product(filled);
    }
    ShopProduct out;
    read_record(value, "struct ShopProduct", kProductFields, [&](std::size_t i, const Json& v) {
        switch (i) {
            case 0:
                out.m_code = read_string(v);
                break;
            case 1:
                out.m_name = read_string(v);
                break;
            case 2:
                out.m_type = read_string(v);
                break;
            case 3:
                out.m_itemsArray = read_list<ShopProductItem>(v, read_item);
                break;
            case 4:
                if (!v.is_null()) out.m_vehicle = read_vehicle(v);
                break;
            default:
                out.m_teleport_position = read_string(v);
                break;
        }
    });
    return out;
}

Json item_json(const ShopProductItem& item) {
    Json j = Json::object();
    j["m_item"] = item.m_item;
    j["m_count"] = item.m_count;
    return j;
}

Json product_json(const ShopProduct& p) {
    Json j = Json::object();
    j["m_code"] = p.m_code;
    j["m_name"] = p.m_name;
    j["m_type"] = p.m_type;
    j["m_itemsArray"] = Json::array();
    for (const auto& item : p.m_itemsArray) j["m_itemsArray"].push_back(item_json(item));
    if (p.m_vehicle) {
        j["m_vehicle"] = Json::object();
        j["m_vehicle"]["m_vehicle"] = p.m_vehicle->m_vehicle;
        j["m_vehicle"]["m_attachments"] = p.m_vehicle->m_attachments;
    } else {
        j["m_vehicle"] = nullptr;
    }
    j["m_teleport_position"] = p.m_teleport_position;
    return j;
}

const Json* member(const Json& data, const char* key) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
}

std::string string_or_empty(const Json* value) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Any 64-bit signed integer keeps its low 32 bits; everything else counts as one.
std::int32_t item_quantity(const Json& element) {
    const Json* q = member(element, "quantity");
    if (q == nullptr) return 1;
    std::uint64_t bits = 0;
    if (q->is_number_unsigned()) {
        const auto v = q->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 1;
        bits = v;
    } else if (q->is_number_integer()) {
        bits = static_cast<std::uint64_t>(q->get<std::int64_t>());
    } else {
        return 1;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Shortest text that reads back as the same value, never with an exponent.
std::string coordinate_text(const Json& value) {
    double v = 0;
    if (value.is_number_unsigned()) {
        v = static_cast<double>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        v = static_cast<double>(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        v = value.get<double>();
    }
    std::array<char, 400> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), result.ptr);
}

// The bytes without a UTF-8 sequence that the cut left unfinished at their end.
std::string_view without_cut_sequence(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        const std::size_t needs = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needs > back ? bytes.substr(0, bytes.size() - back) : bytes;
    }
    return bytes;
}

// The start of a JSON string whose end the cut took: as much of its value as is there, an
// escape cut in the middle left out. Nothing when even that does not read.
std::optional<std::string> string_start(std::string_view raw) {
    // The longest escape, a surrogate pair, takes 12 characters.
    const std::size_t shortest = raw.size() > 12 ? raw.size() - 12 : 0;
    for (std::size_t n = raw.size() + 1; n-- > shortest;) {
        std::string quoted(1, '"');
        quoted.append(raw.substr(0, n));
        quoted += '"';
        try {
            return parse_strict(quoted).get<std::string>();
        } catch (const JsonReadError&) {
        }
    }
    return std::nullopt;
}

// Follows the text token by token, as the profile reader would see it, and keeps the codes.
// Any value out of the profile's shape stops it: such a text is not judged.
class CutReader : public nlohmann::json_sax<Json> {
  public:
    explicit CutReader(std::string_view text) : text_(text) {}

    bool null() override { return value(Kind::other); }
    bool boolean(bool) override { return value(Kind::other); }
    bool number_integer(number_integer_t) override { return value(Kind::other); }
    bool number_unsigned(number_unsigned_t) override { return value(Kind::other); }
    bool number_float(number_float_t, const string_t&) override { return value(Kind::other); }
    bool string(string_t& s) override { return value(Kind::string, &s); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return value(Kind::object); }
    bool start_array(std::size_t) override { return value(Kind::array); }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        if (f.role == Role::product && k == "m_code") {
            if (code_) return false;  // twice in one product
            expect_code_ = true;
        }
        if (f.role == Role::storage && k == "m_products" && f.products_seen) return false;
        f.key = k;
        return true;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // Only the end of the text may stop it (counted as one more byte); an empty text is a
        // file cut before its first byte.
        cut_ = !done_ && position == text_.size() + 1;
        if (!cut_ || !expect_code_) return false;
        if (const auto quote = open_string()) {
            code_start_ = string_start(text_.substr(*quote + 1));
            if (!code_start_) cut_ = false;
        }
        return false;
    }

    std::optional<CutProfile> result() const {
        if (!cut_) return std::nullopt;
        CutProfile out{codes_, std::nullopt};
        if (stack_.size() >= 3 && stack_[2].role == Role::product) {
            if (code_) {
                out.codes.push_back(*code_);
            } else {
                out.cut_code = code_start_.value_or("");
            }
        }
        return out;
    }

  private:
    enum class Kind { string, object, array, other };
    enum class Role { storage, products, product, other };
    struct Frame {
        Role role;
        bool object;
        std::size_t elements = 0;
        std::string key;
        bool products_seen = false;
    };

    bool value(Kind kind, const std::string* text = nullptr) {
        const bool container = kind == Kind::object || kind == Kind::array;
        Role role = Role::other;
        if (stack_.empty()) {
            if (done_ || !container) return false;
            role = Role::storage;
        } else {
            Frame& f = stack_.back();
            const std::size_t index = f.elements++;
            switch (f.role) {
                case Role::storage:
                    if (f.object ? f.key == "m_products" : index == 0) {
                        if (kind != Kind::array) return false;
                        f.products_seen = true;
                        role = Role::products;
                    } else if (!f.object) {
                        return false;  // longer than the record
                    }
                    break;
                case Role::products:
                    if (!container) return false;
                    role = Role::product;
                    code_.reset();
                    break;
                case Role::product:
                    if (!f.object && index >= kProductFields.size()) return false;
                    if (f.object ? f.key == "m_code" : index == 0) {
                        if (kind != Kind::string) return false;
                        code_ = *text;
                    }
                    expect_code_ = false;
                    break;
                case Role::other:
                    break;
            }
        }
        if (!container) return true;
        if (stack_.size() >= kMaxJsonDepth) return false;
        stack_.push_back({role, kind == Kind::object, 0, {}, false});
        // The array form gives the code first.
        if (role == Role::product) expect_code_ = kind == Kind::array;
        return true;
    }

    bool end() {
        const Frame f = stack_.back();
        stack_.pop_back();
        if (f.role == Role::product) {
            if (!code_) return false;
            codes_.push_back(*code_);
            code_.reset();
        }
        if (stack_.empty()) done_ = true;
        return true;
    }

    // Where the string that the cut went through begins; nothing when the cut is outside
    // every string.
    std::optional<std::size_t> open_string() const {
        std::optional<std::size_t> open;
        for (std::size_t at = 0; at < text_.size(); ++at) {
            if (open && text_[at] == '\\') {
                ++at;
            } else if (text_[at] == '"') {
                open = open ? std::nullopt : std::optional<std::size_t>(at);
            }
        }
        return open;
    }

    std::string_view text_;
    std::vector<Frame> stack_;
    std::vector<std::string> codes_;
    std::optional<std::string> code_;        // of the product being read, once it is whole
    std::optional<std::string> code_start_;  // of the product the cut went through
    bool expect_code_ = false;
    bool done_ = false;
    bool cut_ = false;
};

}  // namespace

ShopStorage read_shop_storage(const Json& value) {
    // The shared reader's wording is plural whatever the count; this record has one field.
    if (value.is_array() && value.empty()) {
        throw JsonReadError("invalid length 0, expected struct ShopStorage with 1 element");
    }
    ShopStorage out;
    read_record(value, "struct ShopStorage", kStorageFields, [&](std::size_t, const Json& v) {
        out.m_products = read_list<ShopProduct>(v, read_product);
    });
    return out;
}

ShopStorage parse_profile_file(std::string_view bytes) {
    return read_shop_storage(parse_strict(platform::utf8_lossy(bytes)));
}

std::string profile_file_text(const ShopStorage& storage) {
    Json j = Json::object();
    j["m_products"] = Json::array();
    for (const auto& p : storage.m_products) j["m_products"].push_back(product_json(p));
    return dump_pretty(j);
}

std::optional<CutProfile> read_cut_profile(std::string_view bytes) {
    const std::string text = platform::utf8_lossy(without_cut_sequence(bytes));
    CutReader reader(text);
    (void)Json::sax_parse(text, &reader);
    return reader.result();
}

bool holds_every_product_of(const ShopStorage& whole, const CutProfile& cut) {
    std::vector<std::string> left;
    for (const auto& p : whole.m_products) left.push_back(p.m_code);
    for (const auto& code : cut.codes) {
        const auto it = std::find(left.begin(), left.end(), code);
        if (it == left.end()) return false;
        left.erase(it);
    }
    return !cut.cut_code || std::any_of(left.begin(), left.end(), [&](const std::string& code) {
        return code.starts_with(*cut.cut_code);
    });
}

ShopProduct make_shop_product(const std::string& purchase_id, const std::string& product_name,
                              const std::string& product_type, const Json& product_data) {
    ShopProduct p;
    p.m_code = purchase_id;
    p.m_name = product_name;
    p.m_type = product_type;
    if (product_type == "item") {
        if (const Json* items = member(product_data, "items");
            items != nullptr && items->is_array()) {
            for (const auto& element : *items) {
                p.m_itemsArray.push_back(
                    {string_or_empty(member(element, "classname")), item_quantity(element)});
            }
        }
    } else if (product_type == "vehicle") {
        ShopVehicle vehicle;
        vehicle.m_vehicle = string_or_empty(member(product_data, "vehicle"));
        if (const Json* a = member(product_data, "attachments"); a != nullptr) {
            vehicle.m_attachments = json_string_list(*a);
        }
        p.m_vehicle = std::move(vehicle);
    } else if (product_type == "teleport") {
        if (const Json* pos = member(product_data, "position");
            pos != nullptr && pos->is_array() && pos->size() >= 3) {
            p.m_teleport_position = coordinate_text((*pos)[0]) + " " + coordinate_text((*pos)[1]) +
                                    " " + coordinate_text((*pos)[2]);
        }
    }
    return p;
}

}  // namespace orven
