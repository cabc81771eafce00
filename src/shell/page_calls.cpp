#include "shell/page_calls.hpp"

#include <random>

#include "lib.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

void run_facility(const Facility& facility, FacilityCall call, PageAnswer answer) {
    auto run = [&facility, answer = std::move(answer)](const FacilityCall& c) {
        try {
            answer(true, facility.body(c));
        } catch (const std::exception& e) {
            answer(false, Json(e.what()));
        } catch (...) {
            answer(false, Json("internal error"));
        }
    };
    if (facility.mode == FacilityMode::MainThread) {
        run(call);
    } else {
        worker_pool().submit([run = std::move(run), call = std::move(call)] { run(call); });
    }
}

}  // namespace

std::string new_call_token() {
    std::random_device device;
    std::string token;
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[device() % 16];
    return token;
}

void route_page_call(const PageCallSite& site, const std::string& name, Json args,
                     PageAnswer answer, std::map<std::string, std::string, std::less<>> faults) {
    if (name.starts_with("plugin:")) {
        if (auto refusal = site.permissions->refusal(name, site.window->label(), site.local_page)) {
            log_line("[Shell] refused " + name);
            return answer(false, Json(*refusal));
        }
        FacilityCall call{name, std::move(args), site.post_to_channel};
        if (site.window_facilities != nullptr) {
            for (const auto& row : *site.window_facilities) {
                if (row.name == name) return run_facility(row, std::move(call), std::move(answer));
            }
        }
        if (const Facility* row = find_facility(name)) {
            return run_facility(*row, std::move(call), std::move(answer));
        }
        return answer(false, Json("Command " + name + " not found"));
    }
    CommandCall call;
    call.name = name;
    call.body = std::move(args);
    call.faults = std::move(faults);
    call.window = site.window;
    call.state = site.state;
    call.respond = answer;
    if (!invoke_handler(std::move(call))) answer(false, Json("Command " + name + " not found"));
}

}  // namespace orven
