/*
 * Reads the application configuration compiled into the program and builds the start-up context.
 * app_config parses kAppJson once and keeps the result in a function-local static.
 * build_app_context points at that static, the permission set and the embedded assets, and adds
 * the drawn default icon.
 */
#include "shell/app_config.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "shell/assets.hpp"

namespace orven {
namespace {

constexpr const char* kAppJson =
#include "shell_app.inc"
    ;

WindowConfig read_window(const Json& w) {
    WindowConfig out;
    // label, url, title, width and height are required and read with at. Every other window key
    // falls back to the default given with value.
    out.label = w.at("label").get<std::string>();
    out.url = w.at("url").get<std::string>();
    out.title = w.at("title").get<std::string>();
    out.width = w.at("width").get<int>();
    out.height = w.at("height").get<int>();
    out.min_width = w.value("minWidth", 0);
    out.min_height = w.value("minHeight", 0);
    out.center = w.value("center", false);
    out.decorations = w.value("decorations", true);
    out.resizable = w.value("resizable", true);
    out.maximizable = w.value("maximizable", true);
    out.minimizable = w.value("minimizable", true);
    out.closable = w.value("closable", true);
    out.visible = w.value("visible", true);
    out.focus = w.value("focus", true);
    out.shadow = w.value("shadow", true);
    out.maximized = w.value("maximized", false);
    out.always_on_top = w.value("alwaysOnTop", false);
    out.skip_taskbar = w.value("skipTaskbar", false);
    return out;
}

// A small flame: an orange-to-yellow teardrop, drawn rather than stored.
std::array<std::uint8_t, 16 * 16 * 4> flame_icon() {
    std::array<std::uint8_t, 16 * 16 * 4> pixels{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const double cx = 7.5, dy = (y - 9.5) / 6.5;
            // Narrow at the top, round at the bottom.
            const double half = y < 10 ? 6.0 * std::sqrt(std::max(0.0, (y - 1.0) / 9.0))
                                       : 6.0 * std::sqrt(std::max(0.0, 1 - dy * dy));
            const bool inside = std::abs(x - cx) <= half && y >= 1 && y <= 15;
            std::uint8_t* p = &pixels[(y * 16 + x) * 4];
            if (!inside) continue;
            // Heat is highest at the centre columns and the lower rows. Pixels outside the shape
            // keep the zero fill, alpha included. At row 10 beside the centre, heat is about 0.62,
            // giving green 161 and blue 12 with full red.
            const double heat =
                std::clamp(1.0 - std::abs(x - cx) / (half + 0.5), 0.0, 1.0) * (y / 15.0);
            p[0] = 255;
            p[1] = static_cast<std::uint8_t>(69 + 150 * heat);
            p[2] = static_cast<std::uint8_t>(20 * heat);
            p[3] = 255;
        }
    }
    return pixels;
}

}  // namespace

AppConfig parse_app_config(std::string_view text) {
    const Json j = parse_strict(text);
    AppConfig out;
    out.product_name = j.at("productName").get<std::string>();
    out.version = j.at("version").get<std::string>();
    out.identifier = j.at("identifier").get<std::string>();
    const Json& package = j.at("package");
    out.package_name = package.at("name").get<std::string>();
    out.description = package.at("description").get<std::string>();
    out.package_id = package.at("packageName").get<std::string>();
    out.authors = package.value("authors", "");
    out.semantic_version = updater::parse_semver(out.version);
    out.bundle_type = j.at("bundle").at("targets").get<std::string>();
    for (const auto& w : j.at("app").at("windows")) out.windows.push_back(read_window(w));
    // An empty windows array is an error, so a parsed configuration always has at least one
    // window.
    if (out.windows.empty()) throw std::runtime_error("the configuration names no window");
    out.updater = j.at("plugins").value("updater", Json::object());
    return out;
}

const AppConfig& app_config() {
    // The configuration is parsed on the first call. If parsing throws, the static stays
    // uninitialized and the next call tries again.
    static const AppConfig config = parse_app_config(kAppJson);
    return config;
}

AppContext build_app_context() {
    AppContext context;
    context.config = &app_config();
    context.permissions = &permission_set();
    context.assets = &embedded_assets();
    context.default_icon = flame_icon();
    return context;
}

}  // namespace orven
