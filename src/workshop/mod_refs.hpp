#pragma once
// Mod references: a workshop id with a display name, read from an object or a pair.

#include <string>

#include "util/json.hpp"

namespace orven {

struct ModInfo {
    std::string workshop_id;
    std::string name;
    bool operator==(const ModInfo&) const = default;
};

ModInfo read_mod_info(const Json& value);
Json mod_info_to_json(const ModInfo& mod);

}  // namespace orven
