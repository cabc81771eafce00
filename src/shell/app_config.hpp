#pragma once
// The application configuration compiled into the program (config/app.json): identity, the one
// window, packaging and the updater's settings. Read-only for the whole run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"
#include "updater/updater.hpp"
#include "util/json.hpp"

namespace orven {

struct WindowConfig {
    std::string label;
    std::string url;  // the page inside the embedded assets, e.g. "index.html"
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool center = false, decorations = true, resizable = true, maximizable = true,
         minimizable = true, closable = true, visible = true, focus = true, shadow = true,
         maximized = false, always_on_top = false, skip_taskbar = false;
};

struct AppConfig {
    std::string product_name;  // "ORVEN Launcher"
    std::string version;       // MAJOR.MINOR.PATCH, as the build set it
    std::string identifier;    // "com.orven.launcher"
    std::string package_name;  // the package information's name
    std::string description;
    std::string package_id;  // "orven-launcher"
    std::string authors;
    updater::SemVer semantic_version;  // the version, parsed when the context is built
    std::string bundle_type;           // the installer kind the program answers: "nsis"
    std::vector<WindowConfig> windows;
    Json updater;  // the updater facility's settings (endpoints and key come from the build)
};

// Reads the configuration text; throws on a missing key or an invalid version.
AppConfig parse_app_config(std::string_view text);
// The compiled-in configuration (parsed on first use).
const AppConfig& app_config();

struct AssetTable;

// Everything the shell needs to open the application, built once at start-up.
struct AppContext {
    const AppConfig* config = nullptr;
    const PermissionSet* permissions = nullptr;
    const AssetTable* assets = nullptr;
    // 16 by 16 RGBA pixels, rows from the top: the icon of a window without its own.
    std::array<std::uint8_t, 16 * 16 * 4> default_icon{};
};

// Throws std::exception when the compiled-in configuration cannot be read.
AppContext build_app_context();

}  // namespace orven
