/*
 * Takes a page's call message, checks its token and that it came from the local page, then routes
 * it by name either to a shell facility (after the permission check) or to the back end's handler.
 * A shared PendingAnswer makes sure the page hears exactly one answer. The script builders fill
 * the bridge's placeholders and wrap channel messages as calls to the page's delivery function.
 */
#include "shell/page_calls.hpp"

#include <memory>
#include <random>

#include "lib.hpp"
#include "shell/bridge_message.hpp"
#include "util/call_guard.hpp"
#include "util/deploy.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

// Runs the facility body in the facility's own mode; answer_guarded sends its result, or the error
// it throws, back through answer.
void run_facility(const Facility& facility, FacilityCall call, PageAnswer answer) {
    run_in_mode(facility.mode, Slot::None,
                [&facility, call = std::move(call), answer = std::move(answer)] {
                    answer_guarded(
                        call.name, answer, [&] { return facility.body(call); }, "");
                });
}

}  // namespace

// Dropped with no answer given, for example when the last copy of the route's callback is
// destroyed without being called, the page still gets a failure; the shared exchange with answer()
// lets only one delivery happen.
PendingAnswer::~PendingAnswer() {
    if (!answered_.exchange(true)) deliver_(false, Json("the call ended without an answer"));
}

void PendingAnswer::answer(bool ok, const Json& value) {
    // Only the first answer is delivered; later ones, from any thread, are dropped.
    if (answered_.exchange(true)) return;
    deliver_(ok, value);
}

std::string new_call_token() {
    std::random_device device;
    std::string token;
    static const char* digits = "0123456789abcdef";
    // Each digit is drawn separately from the system's random device, giving 32 hex digits (128
    // bits).
    for (int i = 0; i < 32; ++i) token += digits[device() % 16];
    return token;
}

std::string bridge_script(std::string_view source, std::string_view token,
                          std::string_view origin) {
    std::string script(source);
    // Replaces only the first occurrence of a mark, placeholder included, and leaves the script
    // unchanged when the mark is absent.
    const auto put = [&script](std::string_view mark, const std::string& value) {
        const auto at = script.find(mark);
        if (at != std::string::npos) script.replace(at, mark.size(), value);
    };
    put("/*ORVEN_ORIGIN*/''", dump_compact(Json(std::string(origin))));
    put("/*ORVEN_TOKEN*/''", dump_compact(Json(std::string(token))));
    put("/*ORVEN_DEPLOY*/null", dump_compact(deploy_settings()));
    return script;
}

std::string channel_script(std::uint64_t channel_id, const Json& message) {
    // Guarded so the script does nothing on a page where the bridge never installed
    // window.__ORVEN__.
    return "window.__ORVEN__&&window.__ORVEN__.__deliver(" + std::to_string(channel_id) + "," +
           dump_compact(message) + ")";
}

void receive_page_call(const PageCallSite& site, std::string_view message, PageAnswer deliver) {
    // Shared so the route's callback can hold it: when every copy is gone unanswered, the
    // destructor rejects the call.
    auto pending = std::make_shared<PendingAnswer>(std::move(deliver));
    auto call = bridge_call(message, site.token);
    // A message that fails the token check and a call from a non-local page are refused alike,
    // before any routing.
    if (!call || !site.local_page) {
        log_line("[Shell] refused a call from outside the local page");
        return pending->answer(false, Json("calls are accepted only from the local page"));
    }
    route_page_call(
        site, call->cmd, std::move(call->args),
        [pending](bool ok, const Json& value) { pending->answer(ok, value); },
        std::move(call->faults));
}

void route_page_call(const PageCallSite& site, const std::string& name, Json args,
                     PageAnswer answer, std::map<std::string, std::string, std::less<>> faults) {
    if (name.starts_with("plugin:")) {
        // The permission check comes before the lookup, so a name the grant lacks is refused even
        // where no facility bears it.
        if (auto refusal = site.permissions->refusal(name, site.window->label(), site.local_page)) {
            log_line("[Shell] refused " + name);
            return answer(false, Json(*refusal));
        }
        FacilityCall call{name, std::move(args), site.post_to_channel};
        // The window's own rows are searched first, so they shadow a shared facility of the same
        // name.
        const Facility* row =
            site.window_facilities != nullptr ? find_row(*site.window_facilities, name) : nullptr;
        if (row == nullptr) row = find_facility(name);
        if (row == nullptr) return answer(false, Json("Command " + name + " not found"));
        return run_facility(*row, std::move(call), std::move(answer));
    }
    CommandCall call;
    call.name = name;
    call.body = std::move(args);
    call.faults = std::move(faults);
    call.window = site.window;
    call.state = site.state;
    call.respond = answer;
    // invoke_handler returning false means no handler has this name; otherwise the handler answers
    // through respond.
    if (!invoke_handler(std::move(call))) answer(false, Json("Command " + name + " not found"));
}

}  // namespace orven
