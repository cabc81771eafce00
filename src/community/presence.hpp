#pragma once
// Discord rich presence: the process-wide client slot and the three presence commands.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "community/discord_ipc.hpp"

namespace orven {

// A mutex around an optional connected client, filled by its initializer on first use and
// never reconnected afterwards; a client whose stream fell out of step is emptied out.
class DiscordClientSlot {
  public:
    using Init = std::function<std::optional<DiscordIpcClient>()>;
    explicit DiscordClientSlot(Init init) : init_(std::move(init)) {}

    // Runs `body` on the slot's content with the lock held for the whole call.
    template <class Body>
    auto with_client(Body body) {
        std::call_once(once_, [this] { client_ = init_(); });
        std::lock_guard lock(mutex_);
        return body(client_);
    }

  private:
    Init init_;
    std::once_flag once_;
    std::mutex mutex_;
    std::optional<DiscordIpcClient> client_;
};

// The process-wide slot; start-up forces its first use.
extern DiscordClientSlot DISCORD_CLIENT;

// One connection attempt for DISCORD_APP_ID, logged either way.
std::optional<DiscordIpcClient> init_discord();

// Whole Unix seconds, 0 for a clock that stands before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);
std::string presence_state_text(std::uint32_t players, std::uint32_t max_players);
SortedJson presence_activity(std::uint32_t players, std::uint32_t max_players, std::uint64_t start);

bool set_discord_presence(DiscordClientSlot& slot, std::uint32_t players,
                          std::uint32_t max_players);
bool clear_discord_presence(DiscordClientSlot& slot);
bool discord_available(DiscordClientSlot& slot);

}  // namespace orven
