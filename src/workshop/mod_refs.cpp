/*
 * Converts ModInfo to and from JSON. Reading goes through read_record with the two field names in
 * order, and writing builds an object under the same two keys.
 */
#include "workshop/mod_refs.hpp"

#include <array>
#include <string_view>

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

}  // namespace orven
