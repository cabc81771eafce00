// orven-cli COMMAND ['JSON'] — runs one command through the launcher's own dispatcher without a
// window. The diagnostics come first; the last line is "OK <json>" or "ERR <text>".
// --bytes sends a raw byte payload in place of the JSON body.

#include <cstdio>
#include <future>
#include <string>

#include "lib.hpp"
#include "util/log.hpp"

namespace {

class HeadlessWindow : public orven::CallingWindow {
public:
    std::string label() const override { return "main"; }
    void close() override { orven::log_line("[Window] close"); }
    void minimize() override { orven::log_line("[Window] minimize"); }
    void toggle_maximize() override { orven::log_line("[Window] maximize"); }
};

int usage() {
    std::fputs("usage: orven-cli COMMAND ['JSON arguments' | --bytes]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return usage();
    orven::CommandCall call;
    call.name = argv[1];
    if (argc == 3) {
        const std::string arg = argv[2];
        if (arg == "--bytes") {
            call.body_is_bytes = true;
            call.body = nullptr;
        } else {
            try {
                call.body = orven::Json::parse(arg);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orven-cli: the arguments are not JSON: %s\n", e.what());
                return 2;
            }
        }
    }

    auto state = orven::start_backend();
    HeadlessWindow window;
    call.state = state.get();
    call.window = &window;

    std::promise<std::pair<bool, orven::Json>> answer;
    auto done = answer.get_future();
    call.respond = [&answer](bool ok, const orven::Json& value) { answer.set_value({ok, value}); };

    const std::string name = call.name;
    if (!orven::invoke_handler(std::move(call))) {
        orven::log_line("ERR Command " + name + " not found");
        return 1;
    }
    const auto [ok, value] = done.get();
    if (ok) {
        orven::log_line("OK " + orven::dump_compact(value));
        return 0;
    }
    orven::log_line("ERR " + (value.is_string() ? value.get<std::string>() : orven::dump_compact(value)));
    return 1;
}
