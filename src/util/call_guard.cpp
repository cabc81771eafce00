/*
 * Runs one page call's body and turns its result, or whatever it throws, into a single answer
 * through the responder.
 */
#include "util/call_guard.hpp"

#include <exception>
#include <string>

#include "util/log.hpp"

namespace orven {

void answer_guarded(std::string_view name, const Responder& respond,
                    const std::function<Json()>& body, std::string_view unexpected) {
    try {
        Json answer = body();
        respond(true, answer);
    } catch (const ArgumentError& e) {
        respond(false, Json(e.what()));
    } catch (const CommandError& e) {
        respond(false, Json(e.what()));
    } catch (const std::exception& e) {
        // Only unforeseen exceptions are logged, together with the call's name.
        log_line("[Command] " + std::string(name) + " failed: " + e.what());
        respond(false, Json(std::string(unexpected) + e.what()));
    } catch (...) {
        log_line("[Command] " + std::string(name) + " failed");
        respond(false, Json("internal error"));
    }
}

}  // namespace orven
