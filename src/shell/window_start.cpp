// The start both windows share; each engine supplies its hooks.

#include <cstdio>
#include <cstdlib>

#include "shell/app_config.hpp"
#include "shell/facility.hpp"
#include "shell/shell.hpp"
#include "util/log.hpp"

namespace orven {

std::vector<std::string> WindowEngine::arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void WindowEngine::tell_failure(const std::string& text) {
    log_error(text);
}

void fail_start(WindowEngine& engine, const std::string& reason) {
    engine.tell_failure("error while running application: " + reason);
    std::fflush(nullptr);
    std::_Exit(1);
}

void run_window(WindowEngine& engine, AppState& state, int argc, char** argv) {
    set_program_arguments(engine.arguments(argc, argv));
    engine.prepare();
    AppContext context;
    try {
        context = build_app_context();
    } catch (const std::exception& e) {
        fail_start(engine, e.what());
    }
    set_exit_handler([&engine](int status) { engine.end(status); });
    if (const auto opened = engine.open(context, state); !opened.ok())
        fail_start(engine, opened.error());
    const int status = engine.run();
    // No shutdown step: the settings are on disk, and waiting for workers still inside a server
    // query would only delay the end.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orven
