/*
 * Reads and writes the ModInfo record as JSON, parses workshop ids as decimal 64-bit numbers, and
 * joins an id to the mods path as a folder. mod_folder yields nothing for an id that is not one
 * plain path component, and both presence checks go through it, so such an id never counts as
 * present.
 */
#include "core/mod_refs.hpp"

#include <array>
#include <limits>

#include "util/fs.hpp"

namespace orven {

ModInfo read_mod_info(const Json& value) {
    static constexpr std::array<std::string_view, 2> kFields = {"workshop_id", "name"};
    ModInfo out;
    read_record(value, "struct ModInfo", kFields, [&](std::size_t i, const Json& v) {
        (i == 0 ? out.workshop_id : out.name) = read_string(v);
    });
    return out;
}

Json mod_info_to_json(const ModInfo& mod) {
    Json j = Json::object();
    j["workshop_id"] = mod.workshop_id;
    j["name"] = mod.name;
    return j;
}

std::optional<std::uint64_t> parse_workshop_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses before value * 10 + digit would pass 2^64 - 1: with value 1844674407370955161,
        // digit 5 gives exactly the maximum, while digit 6 makes (kMax - 6) / 10 =
        // 1844674407370955160 and is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool is_plain_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 5 keeps the NUL in the set; built from the literal alone, the view would end
    // before it.
    return name.find_first_of(std::string_view("/\\:;\0", 5)) == std::string_view::npos;
}

std::optional<std::filesystem::path> mod_folder(std::string_view mods_path,
                                                std::string_view workshop_id) {
    // Ids come from remote services: one that could climb out of mods_path, name a drive or
    // add a "-mod=" entry has no folder.
    if (mods_path.empty() || !is_plain_folder_name(workshop_id)) return std::nullopt;
    return utf8_path(mods_path) / utf8_path(workshop_id);
}

bool mod_folder_present(std::string_view mods_path, std::string_view workshop_id) {
    const auto folder = mod_folder(mods_path, workshop_id);
    std::error_code ec;
    // The error_code overload yields false rather than throwing when the folder cannot be
    // examined.
    return folder && std::filesystem::is_directory(*folder, ec);
}

bool mod_folder_exists(std::string_view mods_path, std::string_view workshop_id) {
    const auto folder = mod_folder(mods_path, workshop_id);
    std::error_code ec;
    return folder && std::filesystem::exists(*folder, ec);
}

}  // namespace orven
