#pragma once
// What both windows do with the page, written once: the token check, the route of a call to the
// back end's commands or the shell's facilities (permission-checked, the window's own rows
// first), one answer for every call, and the scripts that carry the bridge and the channel
// messages. A window supplies only its engine's hooks: how a message comes in and how an
// answer, or a script, goes out.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "shell/facility.hpp"
#include "shell/permissions.hpp"
#include "util/command.hpp"

namespace orven {

// Delivers one answer to the page, from any thread.
using PageAnswer = std::function<void(bool ok, const Json& value)>;

// One page call waiting for its answer: whatever thread answers, the answer is delivered once;
// a call dropped without one is rejected rather than left hanging.
class PendingAnswer {
  public:
    explicit PendingAnswer(PageAnswer deliver) : deliver_(std::move(deliver)) {}
    ~PendingAnswer();
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    void answer(bool ok, const Json& value);

  private:
    PageAnswer deliver_;
    std::atomic<bool> answered_{false};
};

// Where a page call came from, as its window knows it.
struct PageCallSite {
    const PermissionSet* permissions = nullptr;
    CallingWindow* window = nullptr;
    AppState* state = nullptr;
    std::string_view token;   // this start's call token
    bool local_page = false;  // the window shows the launcher's own page
    const std::vector<Facility>* window_facilities = nullptr;
    std::function<void(std::uint64_t channel_id, const Json& message)> post_to_channel;
};

// A fresh per-start call token: 32 random hexadecimal digits, handed only to the local page.
std::string new_call_token();

// The window's bridge script with this start's values in its placeholders: the deployment
// settings, the call token and the local page's origin (the Windows bridge hands itself only
// to documents of that origin).
std::string bridge_script(std::string_view source, std::string_view token,
                          std::string_view origin = {});

// The script that hands `message` to the page's channel `channel_id`.
std::string channel_script(std::uint64_t channel_id, const Json& message);

// One call message of the page's bridge ({"token", "cmd", "args"}), answered exactly once
// through `deliver`. Only the bridge of the local page holds the token: any other script, frame
// or page reaches nothing, neither the back end nor a facility.
void receive_page_call(const PageCallSite& site, std::string_view message, PageAnswer deliver);

// A call whose token was checked: "plugin:" names go to the shell's facilities, every other name
// to the back end's dispatcher. `faults`: the arguments that cannot be read whatever their kind
// (a key repeated inside).
void route_page_call(const PageCallSite& site, const std::string& name, Json args,
                     PageAnswer answer,
                     std::map<std::string, std::string, std::less<>> faults = {});

}  // namespace orven
