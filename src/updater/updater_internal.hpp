#pragma once
// What the updater's roads share inside the module: the pending update and the few helpers
// more than one road uses. Nothing outside src/updater includes this.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "updater/updater.hpp"

namespace orven::updater {

struct Updater::Pending {
    std::string version;
    std::string url;
    std::string signature;
    std::string refusal;  // why this copy cannot take the update: shown, and nothing is fetched
};

// The handles the page holds: a pending update or the verified bytes of its installer.
struct Updater::Resource {
    std::variant<Pending, std::string> value;
};

namespace detail {

// The folders the updater makes in the temporary folder: this prefix and 16 hexadecimal digits.
inline constexpr std::string_view kUpdateFolderPrefix = "orven-update-";

// Why `url` is not an address an update may be downloaded from or shown with: http or https,
// a host, and a path of URL-safe characters only. Nothing when it is one.
std::optional<std::string> download_url_error(std::string_view url);

// The words joined by single blanks.
std::string join(const std::vector<std::string>& words);

// What the player may run by hand when the package road cannot: built from the program's own
// values only (the package's name, the download page of the deployment settings, the offered
// version as the program reads it), never from a manifest's text.
std::string by_hand(const UpdaterConfig& config, std::string_view version);

}  // namespace detail
}  // namespace orven::updater
