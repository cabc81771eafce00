#pragma once
// Where a page call goes once the window has checked its token: "plugin:" names to the shell's
// facilities (permission-checked, the window's own rows first), every other name to the back
// end's dispatcher. Shared by the windows of both systems.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "shell/facility.hpp"
#include "shell/permissions.hpp"
#include "util/command.hpp"

namespace orven {

// Delivers one answer to the page, from any thread. Called at most once.
using PageAnswer = std::function<void(bool ok, const Json& value)>;

struct PageCallSite {
    const PermissionSet* permissions = nullptr;
    CallingWindow* window = nullptr;
    AppState* state = nullptr;
    bool local_page = false;
    const std::vector<Facility>* window_facilities = nullptr;
    std::function<void(std::uint64_t channel_id, const Json& message)> post_to_channel;
};

// A fresh per-start call token: 32 random hexadecimal digits, handed only to the local page.
std::string new_call_token();

// `faults`: the arguments that cannot be read whatever their kind (a key repeated inside).
void route_page_call(const PageCallSite& site, const std::string& name, Json args,
                     PageAnswer answer,
                     std::map<std::string, std::string, std::less<>> faults = {});

}  // namespace orven
