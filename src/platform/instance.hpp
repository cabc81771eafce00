#pragma once
// One running launcher per key. The first start holds the claim for the rest of its life and
// listens for later starts; a later start asks the first to come forward and ends. The system
// lets the claim go with the process that held it, so a launcher that crashed never holds back
// the next start. Linux: a lock file, and a Unix socket beside it (no desktop session bus is
// needed). Windows: a named mutex in the user's session, and named events for the knock and
// its answer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace orven::platform {

// Asked on the claim's own thread, once for each later start that knocks: brings the running
// window to the front (`startup_id`: the later start's desktop activation id, or empty) and
// answers whether it did. A running launcher that is ending answers false, and the later start
// then waits for the lock and runs itself.
using ComeForward = std::function<bool(const std::string& startup_id)>;

enum class InstanceRole {
    first,        // this start holds the claim; `come_forward` serves the later ones
    handed_over,  // another start holds it and came forward: end
    unanswered,   // another start holds it and cannot be reached or does not answer (stopped,
                  // frozen, no endpoint): tell the player, then end
    unguarded,    // the claim could not be made (no folder of this user's): run all the same
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::unguarded;
    std::string note;  // what went wrong or how the claim ended, for a diagnostic line
    long holder = 0;   // the running launcher's process id, when it was reached
};

// The user's own folder for the claim's files: $XDG_RUNTIME_DIR, else the user's cache folder
// ($XDG_CACHE_HOME or ~/.cache); nothing when neither is known. Windows: the local application
// data folder (the claim there keeps no files).
Maybe<std::filesystem::path> instance_base_folder();

// Claims `key` (a file-name-safe text) in `folder`, which is made with access for this user
// alone and refused when it is a link or another user's. A later start sends `startup_id` and
// waits at most `patience` for the first to come forward or to let the lock go; a first start
// that has not heard the knock within a few seconds, or that cannot be reached for as long, is
// unanswered. A first start that cannot listen says why in its note and serves nobody. Windows:
// `folder` is not used, and no activation id travels (come_forward is asked with an empty one);
// the later start lets the first take the foreground.
InstanceClaim claim_instance(const std::filesystem::path& folder, std::string_view key,
                             const std::string& startup_id, ComeForward come_forward,
                             std::chrono::milliseconds patience = std::chrono::seconds(15));

}  // namespace orven::platform
