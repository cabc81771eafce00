/*
 * Chooses how to start the game on Linux and then starts it. game_starter tries, in order, the
 * client's steam.sh in the given folder, a steam program on PATH and the Flatpak build, adding the
 * same launch arguments to each; it returns either a GameStarter or a text naming every place it
 * looked. start_game runs the chosen starter detached, and quietly when it goes through the
 * client.
 */
#include "platform/game_start.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/linux/spawn.hpp"
#include "platform/process.hpp"
#include "platform/system_info.hpp"
#include "util/fs.hpp"

namespace orven::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kFlatpakApp = "com.valvesoftware.Steam";

// Both checks follow symlinks: the target must be a regular file that this user may execute.
bool is_program(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// As the shell would find it, except that an empty or relative PATH entry is never searched.
std::optional<fs::path> on_path(std::string_view name) {
    return linux_spawn::find_on_path(name, [](const fs::path& file) -> std::optional<fs::path> {
        if (is_program(file)) return file;
        return std::nullopt;
    });
}

// Compares normalized paths on text alone, without touching the disk: /h/.var/app/x/data against
// /h/.var/app/x gives "data", so true; /h/other gives "../other", so false. The folder itself
// gives ".", which also counts as inside.
bool inside(const fs::path& folder, const fs::path& outer) {
    const auto relative = folder.lexically_normal().lexically_relative(outer.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

GameStarter through_steam(fs::path program, std::vector<std::string> args) {
    // The arguments go after any given ones, so the Flatpak route becomes "run <app> -applaunch
    // 221100".
    for (const char* arg : {"-applaunch", "221100"}) args.emplace_back(arg);
    return {std::move(program), std::move(args), true};
}

}  // namespace

// The first parameter is unused. A folder inside the Flatpak's or Snap's home forces that route,
// or an error if its command is missing; only after those checks do the general tries run.
std::variant<GameStarter, std::string> game_starter(const fs::path&, const fs::path& steam_folder) {
    const auto home = home_dir();
    const std::optional<fs::path> flatpak_folder =
        home ? std::optional(*home / ".var" / "app" / std::string(kFlatpakApp)) : std::nullopt;
    std::error_code ec;
    const bool flatpak_installed = flatpak_folder && fs::is_directory(*flatpak_folder, ec);
    const auto flatpak = [&]() -> std::optional<GameStarter> {
        if (!flatpak_installed) return std::nullopt;
        const auto program = on_path("flatpak");
        if (!program) return std::nullopt;
        return through_steam(*program, {"run", std::string(kFlatpakApp)});
    };

    // The Flatpak's own steam.sh belongs inside its sandbox: run on the host, it would start a
    // second client beside the Flatpak's.
    if (!steam_folder.empty() && flatpak_folder && inside(steam_folder, *flatpak_folder)) {
        if (auto starter = flatpak()) return *starter;
        return "the Steam folder " + path_utf8(steam_folder) +
               " belongs to the Steam Flatpak, but flatpak is not on PATH";
    }
    // The same for the Snap's.
    if (!steam_folder.empty() && home && inside(steam_folder, *home / "snap" / "steam")) {
        if (const auto snap = on_path("snap")) return through_steam(*snap, {"run", "steam"});
        return "the Steam folder " + path_utf8(steam_folder) +
               " belongs to the Steam Snap, but snap is not on PATH";
    }
    if (!steam_folder.empty() && is_program(steam_folder / "steam.sh"))
        return through_steam(steam_folder / "steam.sh", {});
    if (const auto steam = on_path("steam")) return through_steam(*steam, {});
    if (auto starter = flatpak()) return *starter;

    // Every route failed: the text names each place tried and says when the Flatpak's folder
    // exists but the flatpak command does not.
    std::string reason = "Steam was not found: looked for ";
    reason += steam_folder.empty() ? std::string("steam.sh (no Steam folder set)")
                                   : path_utf8(steam_folder / "steam.sh");
    reason += ", steam on PATH, and the Steam Flatpak (";
    reason += flatpak_folder ? path_utf8(*flatpak_folder) : std::string(kFlatpakApp);
    reason += flatpak_installed ? " is there but flatpak is not on PATH)" : ")";
    return reason;
}

Outcome start_game(const GameStarter& starter) {
    if (starter.through_steam) return spawn_detached_quiet(starter.program, starter.args);
    return spawn_detached(starter.program, starter.args, {});
}

}  // namespace orven::platform
