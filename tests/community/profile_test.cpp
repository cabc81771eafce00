#include "community/profile.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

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
    EXPECT_EQ(profile_file_text(ShopStorage{}), "{\n  \"m_products\": []\n}");
}

TEST(ProfileFile, ReadsBackWhatItWrites) {
    EXPECT_EQ(parse_profile_file(kSampleText), sample_storage());
}

TEST(ProfileFile, ReadingSkipsUnknownKeysAndTakesAMissingVehicleAsNone) {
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
    for (const auto& c : cases) {
        try {
            parse_profile_file(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

// Cut after every byte, the sample shows exactly the codes that are there whole, and the start
// of the code the cut went through.
TEST(CutProfile, EveryCutShowsTheCodesBeforeIt) {
    const std::string text = kSampleText;
    struct Code {
        std::size_t product_at, open_quote, close_quote;
        std::string code;
    };
    std::vector<Code> codes;
    for (const char* code : {"\"p1\"", "\"p2\"", "\"p3\""}) {
        const std::size_t quote = text.find(code);
        const std::size_t brace = text.rfind('{', quote);
        codes.push_back({brace, quote, quote + 3, std::string(code + 1, 2)});
    }
    ShopStorage without_p2 = sample_storage();
    without_p2.m_products.erase(without_p2.m_products.begin() + 1);
    without_p2.m_products.back().m_code = "q3";
    for (std::size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE(n);
        const auto cut = read_cut_profile(std::string_view(text).substr(0, n));
        ASSERT_TRUE(cut.has_value());
        std::vector<std::string> whole;
        std::optional<std::string> started;
        for (const auto& c : codes) {
            if (n > c.close_quote) {
                whole.push_back(c.code);
            } else if (n > c.product_at) {
                started = n > c.open_quote ? c.code.substr(0, n - c.open_quote - 1) : "";
            }
        }
        EXPECT_EQ(cut->codes, whole);
        EXPECT_EQ(cut->cut_code, started);
        EXPECT_TRUE(holds_every_product_of(sample_storage(), *cut));
        // A copy without p2 holds the cut only while none of p2's code is there: a product
        // whose code the cut took may be any of the copy's others.
        EXPECT_EQ(holds_every_product_of(without_p2, *cut), n <= codes[1].open_quote + 1);
    }
}

TEST(CutProfile, OnlyWhatIsACodeCounts) {
    const struct {
        const char* text;
        std::vector<std::string> codes;
        std::optional<std::string> cut_code;
    } cases[] = {
        {"", {}, std::nullopt},
        {" \r\n", {}, std::nullopt},
        // Code-like text in a name, an unknown member and the storage itself is no code.
        {R"({"m_products": [{"m_name": "\"m_code\": \"Z\"", "m_code": "a"}, {"m_name": "x)",
         {"a"},
         ""},
        {R"({"m_code": "Z", "extra": [{"m_code": "Y"}], "m_products": [{"m_code": "a", "more": {"m_code": "X"}, "m_)",
         {"a"},
         std::nullopt},
        // The array forms give the code first.
        {R"([[["a", "n", "t", [], null, ""], ["b)", {"a"}, "b"},
        {R"([[["a", "n", "t", [], null, ""], [)", {"a"}, ""},
        // An escape or a character cut in the middle is left out of the code's start.
        {R"({"m_products": [{"m_code": "a\"b\u00)", {}, "a\"b"},
        {"{\"m_products\": [{\"m_code\": \"\xD0\x9A\xD0", {}, "\xD0\x9A"},
        {"{\"m_products\": [{\"m_code\": \"a\", \"m_name\": \"\xD0\x9A\xD0", {"a"}, std::nullopt},
        {R"({"m_products": [{"m_code": "a", "m_count": 12)", {"a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cut = read_cut_profile(c.text);
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(cut->codes, c.codes);
        EXPECT_EQ(cut->cut_code, c.cut_code);
    }
}

// Only a text that ends too soon is judged: one that is whole, wrong before its end or of
// another shape may hide products the reader cannot see.
TEST(CutProfile, ATextThatIsNotAProfileCutShortIsNotJudged) {
    for (const char* text : {
             R"({"m_products": []})",
             R"({"m_products": [["a", "n", "item", [["AKM", 2147483648]], null, ""]]})",
             R"({"m_products": [}, {"m_code": "a")",
             R"({"m_products": [{"m_code": "a"}]} x)",
             R"({"m_products": [{"m_code": "a"}, tx)",
             R"({"m_products": {"m_code": "a")",
             R"({"m_products": [1, {"m_code": "a")",
             R"({"m_products": [{"m_name": "x"}, {"m_code": "a")",
             R"({"m_products": [{"m_code": 5)",
             R"({"m_products": [{"m_code": "a", "m_code": "b)",
             R"({"m_products": [], "m_products": [{"m_code": "a)",
             R"([[], [)",
             R"([[["a", "n", "t", [], null, "", 7)",
             "\"m_products\"",
         }) {
        EXPECT_FALSE(read_cut_profile(text).has_value()) << text;
    }
    EXPECT_FALSE(read_cut_profile(std::string(4096, '[')).has_value());
}

TEST(CutProfile, AWholeCopyNeedsOneProductOfItsOwnForEachShown) {
    ShopStorage copy;
    for (const char* code : {"a", "a", "bc"}) copy.m_products.push_back({code, "", "", {}, {}, ""});
    const struct {
        std::vector<std::string> codes;
        std::optional<std::string> cut_code;
        bool held;
    } cases[] = {
        {{"a", "a", "bc"}, std::nullopt, true},
        {{"a", "a"}, "b", true},
        {{"a", "a"}, "", true},
        {{"a", "a", "a"}, std::nullopt, false},
        {{"a", "bc"}, "a", true},
        {{"a", "a", "bc"}, "", false},
        {{"a"}, "bd", false},
        {{"A"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holds_every_product_of(copy, CutProfile{c.codes, c.cut_code}), c.held)
            << c.codes.size() << " " << c.cut_code.value_or("-");
    }
}

TEST(MakeShopProduct, ItemsTakeEveryElementWithItsClassNameAndQuantity) {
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
    for (const auto& c : cases) {
        const Json data = Json::parse(std::string(R"({"items": [{"classname": "x", "quantity": )") +
                                      c.quantity + "}]}");
        const ShopProduct p = make_shop_product("c", "n", "item", data);
        ASSERT_EQ(p.m_itemsArray.size(), 1u) << c.quantity;
        EXPECT_EQ(p.m_itemsArray[0].m_count, c.count) << c.quantity;
    }
}

TEST(MakeShopProduct, VehicleIsAlwaysThereWithItsStringAttachments) {
    const ShopProduct empty = make_shop_product("c", "n", "vehicle", nullptr);
    EXPECT_EQ(empty.m_vehicle, (ShopVehicle{"", {}}));
    const ShopProduct full = make_shop_product(
        "c", "n", "vehicle",
        Json::parse(R"({"vehicle": "Sedan_02", "attachments": ["Wheel", 4, "Battery"]})"));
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
    for (const auto& c : cases) {
        const ShopProduct p = make_shop_product("c", "n", "teleport", Json::parse(c.data));
        EXPECT_EQ(p.m_teleport_position, c.position) << c.data;
        EXPECT_FALSE(p.m_vehicle.has_value());
    }
}

TEST(MakeShopProduct, OtherTypesComparedExactlyGiveNothingMore) {
    const Json data = Json::parse(
        R"({"items": [{"classname": "AKM"}], "vehicle": "Truck", "position": [1, 2, 3]})");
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
