/*
 * Builds the table of commands this module answers: each entry pairs a name and a Mode with
 * optional typed arguments, read through Args, and a handler returning Json. The entries for
 * launch_game and is_game_running also carry Slot::Steam. Their handlers capture a copy of the
 * SteamHooks, so they can report to the Steam connection after the table is built. The three
 * window entries come from one factory that calls a member-function pointer on the calling window.
 * The two link commands run asynchronously and drop the opener's result.
 */
#include "core/commands.hpp"

#include "core/detect.hpp"
#include "core/launch.hpp"
#include "platform/process.hpp"
#include "util/deploy.hpp"

namespace orven {
namespace {

// A request to the calling window; one that fails is ignored, the answer is null either way.
Command window_command(std::string_view name, void (CallingWindow::*request)()) {
    // The member pointer is captured by value, so each window command keeps its own request. With
    // no calling window, nothing is called.
    return {name, Mode::Sync, [request](const Args& a) {
                if (CallingWindow* window = a.window()) (window->*request)();
                return Json();
            }};
}

}  // namespace

std::vector<Command> core_commands(const SteamHooks& steam) {
    return {
        {"auto_detect_paths", Mode::Sync,
         [](const Args& a) { return auto_detect_paths(a.state(), host_detection_profile()); }},
        {"launch_game",
         Mode::Sync,
         {{"serverIp", Kind::Text}, {"serverPort", Kind::U16}, {"mods", Kind::ModInfoList}},
         [steam](const Args& a) {
             AppState& state = a.state();
             const std::string ip = a.text("serverIp");
             const std::uint16_t port = a.u16("serverPort");
             const auto mods = a.list<ModInfo>("mods", read_mod_info);
             return launch_game(state, ip, port, mods, steam);
         },
         Slot::Steam},
        {"is_game_running", Mode::Sync,
         [steam](const Args&) {
             const bool running = is_game_running();
             // The hook runs only when one is set; the answer is the running flag either way.
             if (steam.checked) steam.checked(running);
             return Json(running);
         },
         Slot::Steam},
        window_command("window_close", &CallingWindow::close),
        window_command("window_minimize", &CallingWindow::minimize),
        window_command("window_maximize", &CallingWindow::toggle_maximize),
        {"open_url",
         Mode::Async,
         {{"url", Kind::Text}},
         [](const Args& a) {
             const std::string url = a.text("url");
             // A URL that fails is_openable_link is not opened, yet the answer is still true, so
             // the caller cannot tell it from an opened one.
             if (is_openable_link(url)) (void)platform::open_with_system(url);
             return Json(true);
         }},
        {"open_discord", Mode::Async,
         [](const Args&) {
             (void)platform::open_with_system(deploy_string("DISCORD_INVITE_URL"));
             return Json(true);
         }},
    };
}

}  // namespace orven
