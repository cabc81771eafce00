#pragma once
// What the page may call of the shell's own facilities: one grant for the local page of the
// window "main", resolved from config/permissions.json into a list of command names.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace orven {

struct PermissionSet {
    std::set<std::string, std::less<>> commands;  // "plugin:<facility>|<command>"
    std::vector<std::string> windows;             // labels the grant applies to
    bool local_only = true;
    // Global scopes by facility: {"allow": [...], "deny": [...]}.
    std::map<std::string, Json, std::less<>> scopes;

    // The refusal text for a call, or nothing when the call is granted.
    std::optional<std::string> refusal(std::string_view command, std::string_view window,
                                       bool local_page) const;
    // Whether `value` under `key` (e.g. "url") passes the facility's scope: allowed by one
    // entry's pattern and denied by none. A facility without a scope allows nothing.
    bool scope_allows(std::string_view facility, std::string_view key,
                      std::string_view value) const;
};

// Expands the capability's permission sets into commands and scopes; throws
// std::runtime_error naming an unknown or circular set.
PermissionSet resolve_permissions(const Json& config);

// The compiled-in set.
const PermissionSet& permission_set();

// A pattern where "*" stands for any run of characters, matched against the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace orven
