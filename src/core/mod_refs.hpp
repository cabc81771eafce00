#pragma once
// Mod references: the ModInfo record, the workshop-id rule and the mod-folder rule.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orven {

struct ModInfo {
    std::string workshop_id;  // kept exactly as received
    std::string name;
    bool operator==(const ModInfo&) const = default;
};

// An object with both keys (others ignored) or an array of exactly [id, name].
ModInfo read_mod_info(const Json& value);
Json mod_info_to_json(const ModInfo& mod);

// An optional single "+", then one or more ASCII digits, fitting in 64 bits.
std::optional<std::uint64_t> parse_workshop_id(std::string_view text);

// One path component: not empty, not "." or "..", no "/", "\\", ":", ";" or NUL.
bool is_plain_folder_name(std::string_view name);

// mods_path joined with the id text as received; nothing when mods_path is empty or the id is
// not a plain folder name.
std::optional<std::filesystem::path> mod_folder(std::string_view mods_path,
                                                std::string_view workshop_id);
// The folder is a directory (mod state).
bool mod_folder_present(std::string_view mods_path, std::string_view workshop_id);
// The folder exists, of whatever kind (launch, checks, folder commands).
bool mod_folder_exists(std::string_view mods_path, std::string_view workshop_id);

}  // namespace orven
