/*
 * Builds the deployment settings once: the compiled-in defaults, without their "_comment" member,
 * with each top-level key of the override file replacing the default of that name. A file that
 * cannot be read or parsed, or that holds no object, logs one error and leaves the defaults in
 * force.
 */
#include "util/deploy.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/log.hpp"

namespace orven {
namespace {

constexpr const char* kDefaults =
#include "deploy_defaults.inc"
    ;

Json load() {
    Json merged = Json::parse(kDefaults);
    merged.erase("_comment");
    const char* file = std::getenv("ORVEN_DEPLOY_FILE");
    if (file == nullptr || *file == '\0') return merged;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        const Json overrides = parse_strict(text.str());
        if (!overrides.is_object()) throw JsonReadError("not an object");
        // Whole values are replaced: an object in the file takes the place of the default object
        // rather than merging into it.
        for (const auto& [key, value] : overrides.items()) merged[key] = value;
    } catch (const std::exception& e) {
        log_error(std::string("[Deploy] ignoring ORVEN_DEPLOY_FILE ") + file + ": " + e.what());
    }
    return merged;
}

}  // namespace

const Json& deploy_settings() {
    // A function-local static, so load runs on the first call only and the environment is not read
    // again.
    static const Json settings = load();
    return settings;
}

std::string deploy_string(std::string_view key) {
    const auto& all = deploy_settings();
    const auto it = all.find(std::string(key));
    if (it == all.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

}  // namespace orven
