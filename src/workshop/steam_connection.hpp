#pragma once
// The one connection to the Steam client: placed library files, initialisation, the workshop and
// user calls, and the callback pump that delivers subscribe and unsubscribe completions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "workshop/steam_api.hpp"

namespace orven {

inline constexpr std::uint32_t STEAM_APP_ID = 221100;
inline constexpr std::string_view STEAM_APP_ID_TEXT = "221100";

// Receives a completed call's result buffer and its I/O-failure flag. Runs inside the pump with
// both STEAM_CLIENT and the completion table locked: it must not touch either.
using CompletionHandler =
    std::function<void(std::span<const std::uint8_t> result, bool io_failure)>;

struct ItemInstallInfo {
    std::string folder;  // invalid UTF-8 replaced
    std::uint64_t size_on_disk = 0;
    std::uint32_t time_stamp = 0;  // Unix seconds
};

struct ItemDownloadInfo {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
};

// What the client and the pump share: the resolved library and the completion table.
struct SteamCore;

// The workshop and user calls. The workshop interface is fetched anew before every call; when
// the library gives none, no call is made and the answer is "nothing known".
class SteamClient {
  public:
    explicit SteamClient(std::shared_ptr<SteamCore> core) : core_(std::move(core)) {}
    std::uint32_t item_state(std::uint64_t item) const;
    std::optional<ItemDownloadInfo> download_info(std::uint64_t item) const;
    std::optional<ItemInstallInfo> install_info(std::uint64_t item) const;
    bool download_item(std::uint64_t item, bool high_priority) const;
    // The call handle of the request.
    std::optional<steam::SteamAPICall> subscribe_item(std::uint64_t item) const;
    std::optional<steam::SteamAPICall> unsubscribe_item(std::uint64_t item) const;
    std::optional<std::uint64_t> steam_id() const;

  private:
    std::shared_ptr<SteamCore> core_;
};

class SteamPump {
  public:
    explicit SteamPump(std::shared_ptr<SteamCore> core) : core_(std::move(core)) {}
    // One frame, then every waiting message; completions run their stored handler once.
    void run() const;
    // A handler already stored under the handle is dropped without running.
    void register_completion(steam::SteamAPICall call, CompletionHandler handler) const;
    // The SDK's shutdown; stored handlers are dropped. Gives the library, to be kept loaded: the
    // SDK is not made to be unloaded and loaded again within one process.
    std::shared_ptr<const void> shutdown() const;

  private:
    std::shared_ptr<SteamCore> core_;
};

struct SteamConnection {
    SteamClient client;
    SteamPump pump;
};

// Set while the connection is given up for a game that the Steam client starts.
struct GameHold {
    std::function<bool()> game_running;
    std::chrono::steady_clock::time_point since;
    bool seen = false;  // the running check has seen the game since
    std::shared_ptr<const void> library;
};

// A mutex around an optional connection, filled at start-up. Where the Steam client starts the
// game, the connection is given up right before and made again once the game has ended.
struct SteamSlot {
    using Connect = std::function<std::optional<SteamConnection>()>;
    explicit SteamSlot(std::optional<SteamConnection> initial, Connect again = {})
        : connection(std::move(initial)), connect_again(std::move(again)) {}
    std::mutex mutex;
    std::optional<SteamConnection> connection;
    Connect connect_again;  // connects as the start did
    std::optional<GameHold> hold;
    // A game the Steam client was asked to start may take this long to show a sign of life: a
    // cold client logs in and updates, processes shaders or asks the player to confirm first.
    // One never seen by then counts as ended. The server page waits as long.
    std::chrono::milliseconds start_grace = std::chrono::minutes(5);
};

// The slot locked: the SDK's shutdown, so that the Steam client no longer counts this program as
// the running game. Steam commands answer as without Steam until the game has ended. Nothing
// changes without a connection.
void release_for_game(SteamSlot& slot, std::function<bool()> game_running);
// The slot locked: when the connection was given up for a game that has ended (seen running and
// now gone, or never seen within the grace), connects again. `running` is a running check the
// caller has just made; without it the hold's own check is asked.
void resume_after_game(SteamSlot& slot, std::optional<bool> running = std::nullopt);
// The slot locked: the game could not be started, so the connection comes back at once.
void resume_now(SteamSlot& slot);

// Places the library and steam_appid.txt beside the program (from its `resources` folder),
// waits 500 ms and connects. Logs every step; empty when there is no connection.
std::optional<SteamConnection> init_steam(
    const std::optional<std::filesystem::path>& program_folder,
    std::string_view library_name = steam::kLibraryName);

// The variables by which the library knows the game (SteamAppId, SteamGameId). Set by the start
// on its main thread before any other thread runs: a change of the environment later would race
// every thread that reads it. Each connection attempt sets them again, a change only if they
// differ.
void set_steam_environment();

// The connection attempt alone: load the library at `library`, initialise, start manual dispatch.
std::optional<SteamConnection> connect_steam(const std::filesystem::path& library);

// The process-wide slot; the first use runs init_steam for the running program's folder.
SteamSlot& STEAM_CLIENT();
// The slot when start-up has filled it; nothing before (nothing is connected then).
SteamSlot* STEAM_CLIENT_if_filled();

// "Ok(())", "Err(IOFailure)", "Err(AccessDenied)" … for a completion of subscribe or unsubscribe.
std::string completion_outcome(std::span<const std::uint8_t> result, bool io_failure);
// The name of a Steam result code; empty when it has none.
std::string_view result_code_name(std::int32_t code);

void log_subscribe_result(std::span<const std::uint8_t> result, bool io_failure);
void log_unsubscribe_result(std::span<const std::uint8_t> result, bool io_failure);
void ignore_result(std::span<const std::uint8_t> result, bool io_failure);

}  // namespace orven
