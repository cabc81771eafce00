#pragma once
// Calls commands in tests as the page's route calls them: the row found by its exact name and run
// through run_guarded, its answer awaited (60 s at most) and every further answer counted.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib.hpp"
#include "util/call_guard.hpp"

namespace orven::test {

struct Answer {
    bool handled = false;  // a row of that name exists
    bool ok = false;
    Json value;
};

// Where a call's answers go: the first is kept, all are counted. Copies share one box, so a
// responder may outlive the test's own copy.
class AnswerBox {
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        Answer first;
        int answers = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

  public:
    Responder responder() const {
        return [shared = shared_](bool ok, const Json& value) {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->answers++ == 0) shared->first = {true, ok, value};
            }
            shared->answered.notify_all();
        };
    }
    // The first answer; a call that gives none in time fails the test.
    Answer wait(std::chrono::seconds limit = std::chrono::seconds(60)) const {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->answered.wait_for(lock, limit, [this] { return shared_->answers > 0; })) {
            ADD_FAILURE() << "no answer within " << limit.count() << " s";
        }
        return shared_->first;
    }
    int answers() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->answers;
    }
};

// A call as the page's bridge hands one over, its body already read.
inline CommandCall make_call(std::string name, Json body = Json::object(),
                             AppState* state = nullptr, CallingWindow* window = nullptr) {
    CommandCall call;
    call.name = std::move(name);
    call.body = std::move(body);
    call.state = state;
    call.window = window;
    return call;
}

// The same with the body as text, read strictly (a repeated key is that argument's fault).
inline CommandCall make_text_call(std::string name, std::string_view text,
                                  AppState* state = nullptr) {
    CommandCall call = make_call(std::move(name), Json::object(), state);
    set_body_text(call, text);
    return call;
}

// Through the program's own table and modes, as invoke_handler runs every page call.
inline Answer dispatch(CommandCall call, const AnswerBox& box = {}) {
    call.respond = box.responder();
    if (!invoke_handler(std::move(call))) return {};
    return box.wait();
}

inline Answer dispatch(std::string name, Json body, AppState& state,
                       CallingWindow* window = nullptr) {
    return dispatch(make_call(std::move(name), std::move(body), &state, window));
}

// Through rows a test built over a client of its own (a module's rows with the test's Steam
// slot): the same guard, on the calling thread, where the test's client was made.
inline Answer dispatch(const std::vector<Command>& rows, CommandCall call,
                       const AnswerBox& box = {}) {
    const Command* row = find_row(rows, call.name);
    if (row == nullptr) return {};
    call.respond = box.responder();
    run_guarded(*row, call);
    return box.wait();
}

}  // namespace orven::test
