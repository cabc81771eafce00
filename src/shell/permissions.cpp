/*
 * Turns the compiled-in permission configuration into one PermissionSet and answers questions
 * against it. resolve_permissions reads the capability's windows and local flag, expands each
 * named set recursively into prefixed command names and per-facility allow/deny scopes, then
 * strikes the denied commands. refusal checks a call's window, origin and command, while
 * scope_allows matches a value against the merged scope patterns with glob_match. permission_set
 * builds the set once, on first use.
 */
#include "shell/permissions.hpp"

#include <functional>
#include <stdexcept>

namespace orven {
namespace {

// The compiled-in configuration text, pulled in as a string literal from the generated include.
constexpr const char* kPermissionsJson =
#include "shell_permissions.inc"
    ;

// path holds the chain of sets being expanded, so only a set that includes itself, directly or
// through its children, throws; a set reached twice through separate branches is expanded twice,
// its commands collapsing in the set and its scope entries appended again.
void expand(const Json& sets, const std::string& name, std::vector<std::string>& path,
            PermissionSet& out) {
    const auto it = sets.find(name);
    if (it == sets.end()) throw std::runtime_error("unknown permission set " + name);
    for (const auto& seen : path) {
        if (seen == name) throw std::runtime_error("permission set " + name + " includes itself");
    }
    path.push_back(name);
    const Json& set = *it;
    if (const auto inner = set.find("sets"); inner != set.end()) {
        // Included sets are expanded before this set's own commands and scope.
        for (const auto& child : *inner) expand(sets, child.get<std::string>(), path, out);
    }
    if (const auto facility = set.find("facility"); facility != set.end()) {
        // A facility "opener" with command "open_url" yields "plugin:opener|open_url", the form
        // route_page_call checks.
        const std::string prefix = "plugin:" + facility->get<std::string>() + "|";
        for (const auto& command : set.at("commands")) {
            out.commands.insert(prefix + command.get<std::string>());
        }
        if (const auto scope = set.find("scope"); scope != set.end()) {
            Json& global = out.scopes[facility->get<std::string>()];
            // The first scope for a facility starts both lists empty, which scope_allows relies on
            // when it reads allow and deny.
            if (global.is_null()) global = Json{{"allow", Json::array()}, {"deny", Json::array()}};
            for (const char* side : {"allow", "deny"}) {
                if (const auto entries = scope->find(side); entries != scope->end()) {
                    for (const auto& entry : *entries) global[side].push_back(entry);
                }
            }
        }
    }
    path.pop_back();
}

bool any_matches(const Json& entries, std::string_view key, std::string_view value) {
    for (const auto& entry : entries) {
        const auto it = entry.find(std::string(key));
        // Entries without the key, or with a non-string value there, never match.
        if (it != entry.end() && it->is_string() && glob_match(it->get<std::string>(), value)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// When a later character fails, the last star absorbs one more text character and matching resumes
// after it: "*.com" against "a.com" fails at '.' against 'a', retries from t=1, then matches
// ".com" to the end. An empty pattern matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match with one back-track point: enough for "*" alone.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars were skipped just above, so "a*" matches "a"; any other leftover pattern
    // fails.
    return p == pattern.size();
}

std::optional<std::string> PermissionSet::refusal(std::string_view command, std::string_view window,
                                                  bool local_page) const {
    bool window_granted = false;
    // Granted only when the window's label appears in windows.
    for (const auto& label : windows) window_granted = window_granted || label == window;
    // All three failures give the same text; " for remote content" is added whenever the call is
    // not from the local page.
    if (!window_granted || (local_only && !local_page) || !commands.contains(command)) {
        return std::string(command) + " not allowed on window \"" + std::string(window) + "\"" +
               (local_page ? "" : " for remote content");
    }
    return std::nullopt;
}

bool PermissionSet::scope_allows(std::string_view facility, std::string_view key,
                                 std::string_view value) const {
    const auto it = scopes.find(facility);
    // No scope for the facility means nothing passes.
    if (it == scopes.end()) return false;
    // Deny outweighs allow: a value matching both is refused.
    return any_matches(it->second.at("allow"), key, value) &&
           !any_matches(it->second.at("deny"), key, value);
}

PermissionSet resolve_permissions(const Json& config) {
    PermissionSet out;
    const Json& capability = config.at("capability");
    out.windows = capability.at("windows").get<std::vector<std::string>>();
    out.local_only = capability.at("local").get<bool>();
    const Json& sets = config.at("sets");
    for (const auto& permission : capability.at("permissions")) {
        std::vector<std::string> path;
        expand(sets, permission.get<std::string>(), path, out);
    }
    // Denials apply after every set is expanded, so a denied command stays out whichever set
    // granted it.
    for (const auto& denied : capability.at("deny")) out.commands.erase(denied.get<std::string>());
    return out;
}

const PermissionSet& permission_set() {
    // Function-local static, resolved once on the first call; a malformed or circular
    // configuration throws from that call.
    static const PermissionSet set = resolve_permissions(parse_strict(kPermissionsJson));
    return set;
}

}  // namespace orven
