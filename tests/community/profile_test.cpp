/*
 * Checks how a shop storage is written to and read from its profile JSON text, and how
 * make_shop_product turns a purchase's JSON data into a product. Writing is compared byte for byte
 * with kSampleText, and reading that text must give back the same storage, so both directions hang
 * on one sample. Reading accepts each product as an object or as a six-element array in field
 * order, and reports refusals through JsonReadError messages. make_shop_product fills items, a
 * vehicle or a teleport position only for the exact type names item, vehicle and teleport.
 */
#include "community/profile.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

// Holds one product of each handled type. The names carry quotes, a backslash, a slash, non-ASCII
// text and control characters so every escaping rule shows up in kSampleText, and the item list
// holds an empty name and a negative count.
ShopStorage sample_storage() {
    ShopStorage s;
    s.m_products.push_back(
        {"p1", "Ак-74 \"Люкс\" \\ /", "item", {{"AKM", 3}, {"", -2}}, std::nullopt, ""});
    s.m_products.push_back({"p2",
                            "Line\nTab\t\b\f\x01\x1f",
                            "vehicle",
                            {},
                            ShopVehicle{"OffroadHatchback", {"HatchbackWheel", "CarBattery"}},
                            ""});
    s.m_products.push_back({"p3", "Домой", "teleport", {}, std::nullopt, "7500 0.5 -12"});
    return s;
}

// Uses two-space indentation, keys in field order and null for an absent vehicle. Newline, tab,
// backspace and form feed get short escapes, other control characters get four-hex-digit escapes,
// and slash and non-ASCII text stay as they are.
constexpr const char* kSampleText = R"({
  "m_products": [
    {
      "m_code": "p1",
      "m_name": "Ак-74 \"Люкс\" \\ /",
      "m_type": "item",
      "m_itemsArray": [
        {
          "m_item": "AKM",
          "m_count": 3
        },
        {
          "m_item": "",
          "m_count": -2
        }
      ],
      "m_vehicle": null,
      "m_teleport_position": ""
    },
    {
      "m_code": "p2",
      "m_name": "Line\nTab\t\b\f\u0001\u001f",
      "m_type": "vehicle",
      "m_itemsArray": [],
      "m_vehicle": {
        "m_vehicle": "OffroadHatchback",
        "m_attachments": [
          "HatchbackWheel",
          "CarBattery"
        ]
      },
      "m_teleport_position": ""
    },
    {
      "m_code": "p3",
      "m_name": "Домой",
      "m_type": "teleport",
      "m_itemsArray": [],
      "m_vehicle": null,
      "m_teleport_position": "7500 0.5 -12"
    }
  ]
})";

TEST(ProfileFile, IsWrittenByteForByteInFieldOrder) {
    EXPECT_EQ(profile_file_text(sample_storage()), kSampleText);
    // An empty product list is written on one line, with no newline inside the brackets.
    EXPECT_EQ(profile_file_text(ShopStorage{}), "{\n  \"m_products\": []\n}");
}

TEST(ProfileFile, ReadsBackWhatItWrites) {
    EXPECT_EQ(parse_profile_file(kSampleText), sample_storage());
}

TEST(ProfileFile, ReadingSkipsUnknownKeysAndTakesAMissingVehicleAsNone) {
    // The input uses CRLF line ends, puts unknown keys at every level and mixes the object and
    // array forms of a product. Its first product has no m_vehicle key at all.
    const ShopStorage s = parse_profile_file(
        "{\r\n\"extra\": {\"deep\": [1, 2]}, \"m_products\": [\r\n"
        R"({"m_code": "a", "m_name": "n", "m_type": "item", "m_itemsArray": [{"m_item": "x", "m_count": -5, "note": 1}],)"
        R"( "m_teleport_position": "", "colour": "red"},)"
        R"(["b", "m", "vehicle", [], ["Truck", ["Wheel"]], ""],)"
        R"(["c", "m", "item", [["Rag", 2]], null, ""]]})");
    ASSERT_EQ(s.m_products.size(), 3u);
    EXPECT_FALSE(s.m_products[0].m_vehicle.has_value());
    EXPECT_EQ(s.m_products[0].m_itemsArray, (std::vector<ShopProductItem>{{"x", -5}}));
    EXPECT_EQ(s.m_products[1].m_vehicle, (ShopVehicle{"Truck", {"Wheel"}}));
    EXPECT_EQ(s.m_products[2].m_itemsArray, (std::vector<ShopProductItem>{{"Rag", 2}}));
    // The rewritten file carries neither the unknown keys nor a missing vehicle.
    const std::string text = profile_file_text(s);
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_NE(text.find("\"m_vehicle\": null"), std::string::npos);
}

TEST(ProfileFile, InvalidUtf8IsReplacedNotRefused) {
    // Each invalid run becomes one replacement sequence, both the lone byte after x and the
    // cut-off sequence at the end, while x and y stay in place.
    const ShopStorage s = parse_profile_file(
        "{\"m_products\": [[\"a\", \"x\xff"
        "y\xe2\x82\", \"item\", [], null, \"\"]]}");
    ASSERT_EQ(s.m_products.size(), 1u);
    EXPECT_EQ(s.m_products[0].m_name, "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(ProfileFile, RefusesWhatIsNotAShopStorage) {
    const struct {
        const char* text;
        const char* fragment;
    } cases[] = {
        {R"({"m_products": [)", ""},
        {R"({"m_products": [{"m_code": "a", "m_name": "n", "m_type": "t", "m_itemsArray": [], "m_vehicle": null}]})",
         "missing field `m_teleport_position`"},
        {R"({"m_products": [["a", "n", "item", [["AKM", 2147483648]], null, ""]]})",
         "expected i32"},
        {R"({"m_products": [["a", "n", "item", [["AKM", 2.0]], null, ""]]})", "expected i32"},
        {R"({"m_products": [["a", "n", "item", [["AKM", "3"]], null, ""]]})", "expected i32"},
        {R"({"m_products": [], "m_products": []})", "duplicate field `m_products`"},
        {R"({"M_PRODUCTS": []})", "missing field `m_products`"},
        {"[]", "expected struct ShopStorage with 1 element"},
        {R"([[["a", "n", "t", [], null]]])", "expected struct ShopProduct with 6 elements"},
        {R"([[["a", "n", "t", [], ["Truck"], ""]]])",
         "expected struct ShopVehicle with 2 elements"},
        {R"([[["a", "n", "t", [["AKM"]], null, ""]]])",
         "expected struct ShopProductItem with 2 elements"},
        {R"([[["a", "n", "t", [], null, "", 7]]])", "invalid length 7"},
        {R"({"m_products": [["a", "n", "t", [], null, 5]]})", "expected a string"},
        {"\xEF\xBB\xBF{\"m_products\": []}", ""},
    };
    // An empty fragment only requires the text to be refused, as for the truncated document and
    // the bytes before the opening brace. Counts must be JSON integers within i32, so 2147483648,
    // 2.0 and "3" are refused here, unlike in make_shop_product. Keys match case-sensitively and
    // may not repeat, and array forms need exactly the field count.
    for (const auto& c : cases) {
        try {
            parse_profile_file(c.text);
            // Reached only when nothing was thrown; an exception of another type escapes and fails
            // the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(MakeShopProduct, ItemsTakeEveryElementWithItsClassNameAndQuantity) {
    // The non-object element 7 still gives an item, with an empty name and quantity 1. A missing
    // classname gives an empty name, and the vehicle and position stay empty for this type.
    const ShopProduct p = make_shop_product(
        "P-1", "Набор", "item",
        Json::parse(R"({"items": [{"classname": "AKM", "quantity": 3}, 7, {"quantity": -2}]})"));
    EXPECT_EQ(p.m_code, "P-1");
    EXPECT_EQ(p.m_name, "Набор");
    EXPECT_EQ(p.m_type, "item");
    EXPECT_EQ(p.m_itemsArray, (std::vector<ShopProductItem>{{"AKM", 3}, {"", 1}, {"", -2}}));
    EXPECT_FALSE(p.m_vehicle.has_value());
    EXPECT_EQ(p.m_teleport_position, "");
}

TEST(MakeShopProduct, QuantityKeepsTheLow32BitsOfA64BitIntegerAndIsOneOtherwise) {
    const struct {
        const char* quantity;
        std::int32_t count;
    } cases[] = {
        {"4294967297", 1},
        {"2147483648", -2147483648},
        {"2.0", 1},
        {"9223372036854775808", 1},
        {"9223372036854775807", -1},
        {"-9223372036854775808", 0},
        {"-1", -1},
        {"\"5\"", 1},
        {"null", 1},
        {"1e2", 1},
        {"0", 0},
    };
    // Only JSON integers that fit 64 bits are cut to their low 32 bits: 2^32 + 1 gives 1, 2^31
    // wraps to -2147483648, 2^63 - 1 gives -1 and -2^63 gives 0. Anything else falls back to 1,
    // including 2^63 itself, the floats 2.0 and 1e2, a string and null.
    for (const auto& c : cases) {
        const Json data = Json::parse(std::string(R"({"items": [{"classname": "x", "quantity": )") +
                                      c.quantity + "}]}");
        const ShopProduct p = make_shop_product("c", "n", "item", data);
        ASSERT_EQ(p.m_itemsArray.size(), 1u) << c.quantity;
        EXPECT_EQ(p.m_itemsArray[0].m_count, c.count) << c.quantity;
    }
}

TEST(MakeShopProduct, VehicleIsAlwaysThereWithItsStringAttachments) {
    // Null data still yields a vehicle, with an empty class name.
    const ShopProduct empty = make_shop_product("c", "n", "vehicle", nullptr);
    EXPECT_EQ(empty.m_vehicle, (ShopVehicle{"", {}}));
    const ShopProduct full = make_shop_product(
        "c", "n", "vehicle",
        Json::parse(R"({"vehicle": "Sedan_02", "attachments": ["Wheel", 4, "Battery"]})"));
    // Attachments that are not strings, such as 4, are dropped, and the rest keep their order.
    EXPECT_EQ(full.m_vehicle, (ShopVehicle{"Sedan_02", {"Wheel", "Battery"}}));
    EXPECT_TRUE(full.m_itemsArray.empty());
}

TEST(MakeShopProduct, TeleportWritesTheFirstThreeCoordinatesShortest) {
    const struct {
        const char* data;
        const char* position;
    } cases[] = {
        {R"({"position": [7500, 0.5, -12]})", "7500 0.5 -12"},
        {R"({"position": [1, 2, 3, 4]})", "1 2 3"},
        {R"({"position": [1, 2]})", ""},
        {R"({"position": ["north", 2.25, null]})", "0 2.25 0"},
        {R"({"position": [1e21, 0.1, 123456.789]})", "1000000000000000000000 0.1 123456.789"},
        {R"({"position": "1 2 3"})", ""},
        {"null", ""},
    };
    // Fewer than three numbers, or a position that is not an array, give an empty string, and
    // extra elements are ignored. A non-number becomes 0, and each number is written in its
    // shortest form, with 1e21 spelled out in full digits.
    for (const auto& c : cases) {
        const ShopProduct p = make_shop_product("c", "n", "teleport", Json::parse(c.data));
        EXPECT_EQ(p.m_teleport_position, c.position) << c.data;
        EXPECT_FALSE(p.m_vehicle.has_value());
    }
}

TEST(MakeShopProduct, OtherTypesComparedExactlyGiveNothingMore) {
    const Json data = Json::parse(
        R"({"items": [{"classname": "AKM"}], "vehicle": "Truck", "position": [1, 2, 3]})");
    // Type names match exactly, so a different case, a leading space or an empty type fills
    // nothing, even though the data holds items, a vehicle and a position.
    for (const char* type : {"Item", "other", "VEHICLE", " teleport", ""}) {
        const ShopProduct p = make_shop_product("c", "n", type, data);
        EXPECT_EQ(p.m_type, type);
        EXPECT_TRUE(p.m_itemsArray.empty()) << type;
        EXPECT_FALSE(p.m_vehicle.has_value()) << type;
        EXPECT_EQ(p.m_teleport_position, "") << type;
    }
}

}  // namespace
}  // namespace orven
