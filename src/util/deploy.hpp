#pragma once
// Deployment settings: config/deploy.json compiled in, each key overridable by the JSON file
// named in ORVEN_DEPLOY_FILE.

#include <string>
#include <string_view>

#include "util/json.hpp"

namespace orven {

// The merged settings object, read once on first use.
const Json& deploy_settings();
// A string setting, or "" when it is missing or not a string.
std::string deploy_string(std::string_view key);

}  // namespace orven
