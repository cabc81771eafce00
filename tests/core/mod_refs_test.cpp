/*
 * Checks how mod records and mod folders are read. A record comes from either a two-element array
 * or an object, and is written back as an object. Rejections name the expected record. A workshop
 * id is plain decimal digits that fit in an unsigned 64-bit value. A mod folder is found only for
 * an id that is one plain path component under the mods path. The folder tests build scratch trees
 * under the temp directory, named with the process id, and remove them at the end.
 */
#include "core/mod_refs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace orven {
namespace {

// Returns the JsonReadError message, or an empty string when the read succeeds. Then find gives
// npos and the EXPECT_NE fails. Other exception types escape the helper.
std::string read_error(const char* json) {
    try {
        read_mod_info(Json::parse(json));
    } catch (const JsonReadError& e) {
        return e.what();
    }
    return "";
}

TEST(ModInfoReader, TakesAnObjectOrAPair) {
    // In the array form the id comes first and the name second.
    EXPECT_EQ(read_mod_info(Json::parse(R"(["1559212036", "CF"])")), (ModInfo{"1559212036", "CF"}));
    // Object members are matched by key in any order, the unknown "x" is skipped, and "007" stays
    // text with its leading zeros.
    EXPECT_EQ(read_mod_info(Json::parse(R"({"name": "CF", "x": [1], "workshop_id": "007"})")),
              (ModInfo{"007", "CF"}));
    // dump compares exact text, so the key order workshop_id then name is part of what is checked.
    EXPECT_EQ(mod_info_to_json({"1", "A"}).dump(), R"({"workshop_id":"1","name":"A"})");
}

TEST(ModInfoReader, RejectionsNameTheRecord) {
    EXPECT_NE(read_error(R"(["1"])").find("struct ModInfo with 2 elements"), std::string::npos);
    // An array that is too long is refused as well as one that is too short.
    EXPECT_NE(read_error(R"(["1", "a", "b"])").find("fewer elements in array"), std::string::npos);
    EXPECT_NE(read_error(R"("1")").find("expected struct ModInfo"), std::string::npos);
    EXPECT_NE(read_error(R"({"workshop_id": 1, "name": "a"})").find("expected a string"),
              std::string::npos);
    EXPECT_NE(read_error(R"({"workshop_id": "1"})").find("missing field `name`"),
              std::string::npos);
}

TEST(WorkshopIdRule, ParsesDigitsWithOptionalPlus) {
    EXPECT_EQ(parse_workshop_id("42"), 42u);
    EXPECT_EQ(parse_workshop_id("+42"), 42u);
    EXPECT_EQ(parse_workshop_id("0042"), 42u);
    // 2^64−1 is the largest id taken; the bad list holds the next number up, which overflows and
    // is refused.
    EXPECT_EQ(parse_workshop_id("18446744073709551615"), 18446744073709551615u);
    for (const char* bad :
         {"", "+", "-5", " 42", "42 ", "4.2", "18446744073709551616", "++1", "4a"}) {
        EXPECT_FALSE(parse_workshop_id(bad).has_value()) << bad;
    }
}

TEST(ModFolderRule, PresentNeedsADirectoryExistsTakesAnything) {
    const auto root =
        std::filesystem::temp_directory_path() / ("orven-modref-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "111");
    // "222" is a regular file, so it counts for exists but not for present.
    std::ofstream(root / "222") << "file";
    const std::string mods = root.string();
    EXPECT_TRUE(mod_folder_present(mods, "111"));
    EXPECT_TRUE(mod_folder_exists(mods, "111"));
    EXPECT_FALSE(mod_folder_present(mods, "222"));
    EXPECT_TRUE(mod_folder_exists(mods, "222"));
    EXPECT_FALSE(mod_folder_exists(mods, "333"));
    EXPECT_FALSE(mod_folder_exists("", "111"));
    // A default string_view means no mods path, so no folder is formed.
    EXPECT_FALSE(mod_folder(std::string_view(), "111").has_value());
    std::filesystem::remove_all(root);
}

TEST(ModFolderRule, AnIdThatIsNotOnePlainComponentHasNoFolder) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("orven-modref-safe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "mods" / "111");
    std::filesystem::create_directories(root / "outside");
    const std::string mods = (root / "mods").string();
    const std::string outside = (root / "outside").string();
    // Each entry is an empty or dot name, a parent escape, an absolute path, a trailing separator,
    // a backslash, a drive-style colon, a semicolon, or an embedded NUL. The NUL literal is split
    // so the following 1 is not read as an octal digit, and the explicit length 4 keeps the NUL.
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("../outside"), outside,
          std::string("111/"), std::string("a\\b"), std::string("C:x"), std::string("1;2"),
          std::string("11\0"
                      "1",
                      4)}) {
        EXPECT_FALSE(mod_folder(mods, bad).has_value()) << bad;
        EXPECT_FALSE(mod_folder_exists(mods, bad)) << bad;
        EXPECT_FALSE(mod_folder_present(mods, bad)) << bad;
    }
    EXPECT_TRUE(mod_folder_present(mods, "111"));
    // A name that only starts with dots is still one plain component.
    EXPECT_TRUE(mod_folder(mods, "..x").has_value());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orven
