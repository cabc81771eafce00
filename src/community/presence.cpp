/*
 * Keeps the game's Discord Rich Presence in one shared slot, DISCORD_CLIENT. Its initializer
 * init_discord makes a single connection attempt and stores either a connected client or nothing.
 * Setting, clearing and checking availability all run inside the slot's with_client on the stored
 * optional and log their outcome. Set and clear return false when no client is held or the request
 * failed. A DiscordError with out_of_step set empties the slot.
 */
#include "community/presence.hpp"

#include "util/deploy.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

// Shown as the activity's details line and repeated in the log line after each successful update.
constexpr const char* kDetails = "Играет на лучшем сервере ОРВЕН";

// A client whose stream is out of step leaves the slot; presence stays off for the run.
void drop_if_out_of_step(std::optional<DiscordIpcClient>& client, const DiscordError& e) {
    // An error that left the stream in step keeps the client, so the next call can try again.
    if (!e.out_of_step) return;
    client.reset();
    log_line("[Discord] Connection dropped");
}

}  // namespace

// The slot is built with init_discord as its way of producing the client.
DiscordClientSlot DISCORD_CLIENT{[] { return init_discord(); }};

std::optional<DiscordIpcClient> init_discord() {
    log_line("[Discord] Initializing Discord RPC...");
    // The app id comes from the deployment settings and is sent in the handshake.
    DiscordIpcClient client(deploy_string("DISCORD_APP_ID"));
    try {
        client.connect();
    } catch (const DiscordError&) {
        log_line("[Discord] Failed to connect (Discord may not be running)");
        // A failed connect is logged and turned into an empty slot, not an error.
        return std::nullopt;
    }
    log_line("[Discord] Connected successfully");
    return client;
}

// A clock reading before the epoch gives 0, not a wrapped unsigned value.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Ends in "players/max" after a fixed prefix, so 12 and 60 end in "12/60".
std::string presence_state_text(std::uint32_t players, std::uint32_t max_players) {
    return "Игроков: " + std::to_string(players) + "/" + std::to_string(max_players);
}

SortedJson presence_activity(std::uint32_t players, std::uint32_t max_players,
                             std::uint64_t start) {
    // Keys are stored in a std::map-backed object, so they go out in byte order whatever order
    // they are set here.
    SortedJson activity = SortedJson::object();
    activity["details"] = kDetails;
    activity["state"] = presence_state_text(players, max_players);
    activity["timestamps"] = SortedJson::object();
    activity["timestamps"]["start"] = start;
    activity["assets"] = SortedJson::object();
    activity["assets"]["large_image"] = "orven_logo";
    activity["assets"]["large_text"] = "ОРВЕН - DayZ Livonia";
    return activity;
}

bool set_discord_presence(DiscordClientSlot& slot, std::uint32_t players,
                          std::uint32_t max_players) {
    return slot.with_client([&](std::optional<DiscordIpcClient>& client) {
        if (!client) {
            log_line("[Discord] Client not available");
            return false;
        }
        // Computed again only for the log line; presence_activity builds its own copy.
        const std::string state = presence_state_text(players, max_players);
        try {
            // The start time is the moment of this call, so each update resets the elapsed time
            // that Discord shows.
            client->set_activity(presence_activity(players, max_players,
                                                   unix_seconds(std::chrono::system_clock::now())));
        } catch (const DiscordError& e) {
            log_line(std::string("[Discord] Failed to set presence: ") + e.what());
            // After a partial write the client is dropped, and every later call on this slot finds
            // no client.
            drop_if_out_of_step(client, e);
            return false;
        }
        log_line(std::string("[Discord] Presence updated: ") + kDetails + " | " + state);
        return true;
    });
}

bool clear_discord_presence(DiscordClientSlot& slot) {
    return slot.with_client([](std::optional<DiscordIpcClient>& client) {
        // With no client nothing is logged, unlike the set path.
        if (!client) return false;
        try {
            client->clear_activity();
        } catch (const DiscordError& e) {
            log_line(std::string("[Discord] Failed to clear presence: ") + e.what());
            drop_if_out_of_step(client, e);
            return false;
        }
        log_line("[Discord] Presence cleared");
        return true;
    });
}

// Reports only whether the slot holds a client; no connection attempt is made in this function.
bool discord_available(DiscordClientSlot& slot) {
    return slot.with_client(
        [](std::optional<DiscordIpcClient>& client) { return client.has_value(); });
}

}  // namespace orven
