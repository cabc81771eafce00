#pragma once
// The player's shop profile file: the products delivered to one player, oldest first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orven {

struct ShopProductItem {
    std::string m_item;
    std::int32_t m_count = 0;
    bool operator==(const ShopProductItem&) const = default;
};

struct ShopVehicle {
    std::string m_vehicle;
    std::vector<std::string> m_attachments;
    bool operator==(const ShopVehicle&) const = default;
};

struct ShopProduct {
    std::string m_code;
    std::string m_name;
    std::string m_type;
    std::vector<ShopProductItem> m_itemsArray;
    std::optional<ShopVehicle> m_vehicle;
    std::string m_teleport_position;
    bool operator==(const ShopProduct&) const = default;
};

struct ShopStorage {
    std::vector<ShopProduct> m_products;
    bool operator==(const ShopStorage&) const = default;
};

// Reader rules: objects with every field (m_vehicle may be missing or null), other keys skipped,
// or arrays of exactly the fields. Throws JsonReadError.
ShopStorage read_shop_storage(const Json& value);
// The downloaded bytes: invalid UTF-8 is replaced by U+FFFD, then the text is read strictly.
ShopStorage parse_profile_file(std::string_view bytes);
// The file text: every field in order, two-space indent, no newline at the end.
std::string profile_file_text(const ShopStorage& storage);

// The delivered product for a purchase; productData decides the items, vehicle or position.
ShopProduct make_shop_product(const std::string& purchase_id, const std::string& product_name,
                              const std::string& product_type, const Json& product_data);

}  // namespace orven
