// orven-cli [--bytes] COMMAND ['JSON'] — runs one command through the launcher's own dispatcher
// without a window. The diagnostics come first; the last line is "OK <json>" or "ERR <text>".
// --bytes sends a raw byte payload in place of the JSON body.
//
// orven-cli --script — one process for many calls, so that Steam, Discord and the settings
// keep their state from one to the next: each line of standard input is one call in the same
// form ("[--bytes] COMMAND [JSON]"), answered by its diagnostics and its OK or ERR line before
// the next line is read. Exit status 0 at the end of input, or 1 when any call failed.
//
// orven-cli --list — the names the page can call, as one JSON line: {"commands": [the command
// table's names], "facilities": [the shell's "plugin:<facility>|<command>" names]}.

#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "lib.hpp"
#include "util/log.hpp"
#ifdef ORVEN_CLI_FACILITIES
#include "shell/facility.hpp"
#endif

namespace {

class HeadlessWindow : public orven::CallingWindow {
  public:
    std::string label() const override { return "main"; }
    void close() override { orven::log_line("[Window] close"); }
    void minimize() override { orven::log_line("[Window] minimize"); }
    void toggle_maximize() override { orven::log_line("[Window] maximize"); }
};

int usage() {
    std::fputs(
        "usage: orven-cli [--bytes] COMMAND ['JSON arguments']\n"
        "       orven-cli --script   (one call a line on standard input: [--bytes] COMMAND "
        "[JSON])\n"
        "       orven-cli --list     (the commands with their arguments, and the shell's "
        "facilities)\n",
        stderr);
    return 2;
}

// Fills the call from its parts; gives the reason when they do not make one.
std::optional<std::string> make_call(orven::CommandCall& call, bool bytes, std::string_view name,
                                     std::string_view json) {
    if (name.empty()) return "no command";
    call.name = std::string(name);
    if (bytes) {
        if (!json.empty()) return "--bytes takes no JSON arguments";
        call.body_is_bytes = true;
        call.body = nullptr;
        return std::nullopt;
    }
    if (json.empty()) return std::nullopt;
    try {
        orven::set_body_text(call, json);
    } catch (const std::exception& e) {
        return std::string("the arguments are not JSON: ") + e.what();
    }
    return std::nullopt;
}

// Runs one call to its answer and prints the answer line; true when the call succeeded.
bool run_call(orven::CommandCall call, orven::AppState& state, HeadlessWindow& window) {
    call.state = &state;
    call.window = &window;
    std::promise<std::pair<bool, orven::Json>> answer;
    auto done = answer.get_future();
    call.respond = [&answer](bool ok, const orven::Json& value) { answer.set_value({ok, value}); };
    const std::string name = call.name;
    if (!orven::invoke_handler(std::move(call))) {
        orven::log_line("ERR Command " + name + " not found");
        return false;
    }
    const auto [ok, value] = done.get();
    if (ok) {
        orven::log_line("OK " + orven::dump_compact(value));
        return true;
    }
    orven::log_line("ERR " +
                    (value.is_string() ? value.get<std::string>() : orven::dump_compact(value)));
    return false;
}

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The first word and the rest, without the blanks between them.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
    text = trim_blanks(text);
    const auto end = text.find_first_of(" \t");
    if (end == std::string_view::npos) return {text, {}};
    return {text.substr(0, end), trim_blanks(text.substr(end))};
}

int list_names() {
    orven::Json commands = orven::Json::array();
    orven::Json arguments = orven::Json::object();
    for (const auto& row : orven::command_table()) {
        commands.push_back(row.name);
        orven::Json keys = orven::Json::object();
        for (const auto& param : row.params)
            keys[std::string(param.key)] = std::string(orven::kind_name(param.kind));
        arguments[std::string(row.name)] = keys;
    }
    orven::Json facilities = orven::Json::array();
#ifdef ORVEN_CLI_FACILITIES
    for (const auto& row : orven::facility_table()) facilities.push_back(row.name);
    for (const auto& row : orven::window_facility_rows(nullptr)) facilities.push_back(row.name);
#endif
    const orven::Json names = {
        {"commands", commands}, {"facilities", facilities}, {"arguments", arguments}};
    std::puts(orven::dump_compact(names).c_str());
    return 0;
}

int run_script() {
    auto state = orven::start_backend();
    orven::fill_client_slots(/*in_turn=*/true);
    HeadlessWindow window;
    bool all_ok = true;
    for (std::string line; std::getline(std::cin, line);) {
        auto [word, rest] = split_word(line);
        if (word.empty()) continue;
        const bool bytes = word == "--bytes";
        if (bytes) std::tie(word, rest) = split_word(rest);
        orven::CommandCall call;
        if (const auto error = make_call(call, bytes, word, rest)) {
            orven::log_line("ERR orven-cli: " + *error);
            all_ok = false;
            continue;
        }
        all_ok = run_call(std::move(call), *state, window) && all_ok;
    }
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--script") return run_script();
    if (argc == 2 && std::string_view(argv[1]) == "--list") return list_names();
    int next = 1;
    const bool bytes = next < argc && std::string_view(argv[next]) == "--bytes";
    if (bytes) ++next;
    if (next >= argc || argc - next > 2) return usage();
    const std::string_view name = argv[next];
    std::string_view json = next + 1 < argc ? std::string_view(argv[next + 1]) : std::string_view();
    // The older form with --bytes after the command.
    const bool trailing_bytes = !bytes && json == "--bytes";
    if (trailing_bytes) json = {};

    orven::CommandCall call;
    if (const auto error = make_call(call, bytes || trailing_bytes, name, json)) {
        std::fprintf(stderr, "orven-cli: %s\n", error->c_str());
        return 2;
    }
    auto state = orven::start_backend();
    orven::fill_client_slots(/*in_turn=*/true);
    HeadlessWindow window;
    return run_call(std::move(call), *state, window) ? 0 : 1;
}
