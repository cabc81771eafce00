/*
 * Converts the shop profile between JSON and the ShopStorage structs, and builds the product a
 * purchase adds to it. Reading goes from bytes through parse_profile_file to read_shop_storage,
 * then read_product, read_vehicle and read_item, each handing read_record its field list and a
 * callback. Writing goes through profile_file_text, product_json and item_json. These emit the
 * same field names, with a null m_vehicle for no vehicle, so a written file reads back to an equal
 * ShopStorage.
 */
#include "community/profile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/text.hpp"

namespace orven {
namespace {

constexpr std::array<std::string_view, 1> kStorageFields = {"m_products"};
// The callbacks below pick a field by its position in these arrays, so their order must match the
// case numbers in the readers.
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

// A missing m_vehicle is filled in as null and the copy is read again; that copy now has the key,
// so the recursion stops after one level.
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
                // A null vehicle leaves m_vehicle empty, matching the null that product_json
                // writes.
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

// Gives null both for a non-object and for a missing key, so callers handle both cases the same
// way.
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
    // Example: -1 is read as int64 and cast to all-ones bits, so its low 32 bits give -1 again.
    // 4294967297 (2^32+1) keeps only its low bits and gives 1. Floats, strings and unsigned values
    // above INT64_MAX give 1.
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
    // A value that is not a number stays 0 and is written as "0".
    double v = 0;
    if (value.is_number_unsigned()) {
        v = static_cast<double>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        v = static_cast<double>(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        v = value.get<double>();
    }
    // Fixed notation of the smallest subnormal double needs about 330 characters, so 400 fits any
    // double.
    std::array<char, 400> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), result.ptr);
}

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
    // The bytes are made valid UTF-8 first, so only bad JSON, not bad encoding, makes parse_strict
    // throw.
    return read_shop_storage(parse_strict(platform::utf8_lossy(bytes)));
}

std::string profile_file_text(const ShopStorage& storage) {
    Json j = Json::object();
    j["m_products"] = Json::array();
    for (const auto& p : storage.m_products) j["m_products"].push_back(product_json(p));
    return dump_pretty(j);
}

ShopProduct make_shop_product(const std::string& purchase_id, const std::string& product_name,
                              const std::string& product_type, const Json& product_data) {
    ShopProduct p;
    p.m_code = purchase_id;
    p.m_name = product_name;
    p.m_type = product_type;
    // Any other type gives a product with just code, name and type; vehicle stays empty and the
    // strings blank.
    if (product_type == "item") {
        if (const Json* items = member(product_data, "items");
            items != nullptr && items->is_array()) {
            // Each element becomes one item; a missing or non-string classname gives an empty
            // name, and a missing quantity counts as 1.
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
        // Needs at least three elements and uses only the first three. Example: [1, 2.5, -3]
        // becomes "1 2.5 -3". A shorter or missing position leaves m_teleport_position empty.
        if (const Json* pos = member(product_data, "position");
            pos != nullptr && pos->is_array() && pos->size() >= 3) {
            p.m_teleport_position = coordinate_text((*pos)[0]) + " " + coordinate_text((*pos)[1]) +
                                    " " + coordinate_text((*pos)[2]);
        }
    }
    return p;
}

}  // namespace orven
