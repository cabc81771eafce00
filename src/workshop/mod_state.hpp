#pragma once
// What state a server's workshop mods are in: folders, mod.cpp versions and Steam's item state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "workshop/commands.hpp"

namespace orven {

struct ModStatus {
    bool installed = false;
    bool subscribed = false;
    bool downloading = false;
    bool needs_update = false;
    double download_progress = 0;  // percent
    std::uint64_t size_on_disk = 0;
    std::optional<std::string> folder;
    std::optional<std::string> local_version;
    std::optional<std::string> workshop_version;  // never known
    bool version_mismatch = false;
};

Json mod_status_to_json(const ModStatus& status);

// The version text that the folder's mod.cpp names on its first `version = "…"` line.
std::optional<std::string> read_mod_version(const std::filesystem::path& folder);

// check_mod, check_all_mods, check_mods_with_versions, steam_check_all_mods, steam_mod_status.
std::vector<Command> mod_state_commands(const SteamSlotSource& slot);

}  // namespace orven
