// The facilities that reach the operating system: the URL opener and process control.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "shell/facility.hpp"
#include "shell/permissions.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

// Function-local statics built on first use; the mutex guards the handler between set_exit_handler
// and request_exit calls from any thread.
std::mutex& exit_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(int)>& exit_handler() {
    static std::function<void(int)> handler;
    return handler;
}

// Missing key, non-object args and a non-string value all give the same CommandError naming the
// key.
std::string string_arg(const FacilityCall& call, const char* key) {
    const auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (it == call.args.end() || !it->is_string()) {
        throw CommandError(std::string("invalid args `") + key + "` for command `" + call.name +
                           "`: expected a string");
    }
    return it->get<std::string>();
}

Json open_url(const FacilityCall& call) {
    const std::string url = string_arg(call, "url");
    // The page may open only what the opener's scope allows (web and mail links); a
    // file: or custom-scheme target would otherwise run whatever handler the system has.
    if (!permission_set().scope_allows("opener", "url", url)) {
        throw CommandError("Not allowed to open url " + url);
    }
    // The system opener runs only after the scope check passes, and its failure becomes an error
    // answer.
    if (!platform::open_with_system(url).ok()) throw CommandError("Failed to open " + url);
    return nullptr;
}

Json exit_program(const FacilityCall& call) {
    int code = 0;
    if (call.args.is_object()) {
        const auto it = call.args.find("code");
        // A missing or non-integer code leaves the status at 0.
        if (it != call.args.end() && it->is_number_integer()) code = it->get<int>();
    }
    request_exit(code);
    return nullptr;
}

Json restart(const FacilityCall&) {
    const auto self = platform::executable_path();
    if (!self) throw CommandError("restart failed: the program's own path is unknown");
    auto args = program_arguments();
    // The first argument is the program's own path, already given as self, so only the rest is
    // passed on.
    if (!args.empty()) args.erase(args.begin());
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    // The new process is started before this one asks to exit; if it cannot start, the program
    // keeps running and the page gets the error.
    if (const auto started = platform::spawn_detached(*self, args, cwd); !started.ok()) {
        throw CommandError("restart failed: " + started.error());
    }
    request_exit(0);
    return nullptr;
}

}  // namespace

void set_exit_handler(std::function<void(int)> handler) {
    std::lock_guard lock(exit_mutex());
    exit_handler() = std::move(handler);
}

void request_exit(int status) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(exit_mutex());
        // Copied under the lock and called outside it, so a handler may itself call
        // set_exit_handler without deadlocking.
        handler = exit_handler();
    }
    if (handler) return handler(status);
    // With no handler set, stdio buffers are flushed by hand because _Exit ends the process
    // without running atexit handlers or static destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}

std::vector<Facility> opener_facilities() {
    return {{"plugin:opener|open_url", Mode::Async, open_url}};
}

std::vector<Facility> process_facilities() {
    return {
        {"plugin:process|exit", Mode::Sync, exit_program},
        {"plugin:process|restart", Mode::Sync, restart},
    };
}

}  // namespace orven
