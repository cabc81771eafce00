/*
 * Places the Steam client library and the app-id file beside the program, then loads and
 * initialises the library. The result is wrapped as a SteamClient for queries and a SteamPump for
 * call completions, and the two share one SteamCore. Files are replaced whole through a temporary
 * sibling and a rename. After initialisation, completions arrive only when SteamPump::run drains
 * them; each goes to the handler registered for its call handle. STEAM_CLIENT builds one slot on
 * first use, and release_for_game and resume_after_game drop the connection while the game runs
 * and restore it afterwards.
 */
#include "workshop/steam_connection.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/replace_file.hpp"
#include "platform/text.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/quoted.hpp"

namespace orven {

// SteamClient and SteamPump share this through shared_ptr. api is fixed after loading, and mutex
// guards only completions, the handlers waiting by call handle.
struct SteamCore {
    explicit SteamCore(steam::SteamApi loaded) : api(std::move(loaded)) {}
    const steam::SteamApi api;
    std::mutex mutex;
    std::unordered_map<steam::SteamAPICall, CompletionHandler> completions;
};

namespace {
namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string text(const fs::path& path) {
    return path_utf8(path);
}

// Puts a whole file at `to`: `make` writes it under a temporary name beside `to`, and a rename
// puts it in place once complete, over `to` itself (a link there is replaced, never written
// through). A full disk or a kill mid-write never leaves a cut file under the name that is
// loaded; a failure removes the temporary file. The system's reason when it fails.
std::optional<std::string> place_whole(
    const fs::path& to, const std::function<std::optional<std::string>(const fs::path&)>& make) {
    // The temporary file is made beside `to`, so the final step is a rename within one folder.
    const fs::path temp = platform::temp_sibling(to);
    std::error_code ec;
    auto error = make(temp);
    if (!error) {
        // A failed rename counts as a failure too, and its temporary file is removed below like
        // any other.
        fs::rename(temp, to, ec);
        if (ec) error = ec.message();
    }
    if (error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    return error;
}

std::optional<std::string> copy_whole(const fs::path& from, const fs::path& to) {
    return place_whole(to, [&](const fs::path& temp) -> std::optional<std::string> {
        std::error_code ec;
        // copy_options::none fails when the temporary name already exists. A false return without
        // an error code is reported as "not copied".
        if (!fs::copy_file(from, temp, fs::copy_options::none, ec) || ec)
            return ec ? ec.message() : std::string("not copied");
        return std::nullopt;
    });
}

// What a copy killed halfway left beside the program.
void remove_copy_leftovers(const fs::path& folder, const fs::path& file) {
    // Runs before each placement, so temporaries left beside the program by an earlier killed run
    // are removed.
    remove_leftovers(
        folder,
        [&](std::string_view name) { return platform::is_abandoned_temp_sibling(file, name); },
        "[Steam]");
}

std::optional<std::string> write_new_file(const fs::path& path, std::string_view data) {
    // errno is cleared so that a stale value is not reported. A stream that failed without setting
    // errno is reported as EIO.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
    }
    if (out) return std::nullopt;
    const int code = errno != 0 ? errno : EIO;
    return std::error_code(code, std::generic_category()).message();
}

std::optional<std::string> write_whole(const fs::path& path, std::string_view data) {
    return place_whole(path, [&](const fs::path& temp) { return write_new_file(temp, data); });
}

// A file that names our app, blanks around the id allowed; a small file is all it can be.
bool holds_app_id(const fs::path& file) {
    // At most 64 bytes are read. Anything not read as a regular file does not hold the id.
    const BoundedRead read = read_regular_file(file, 64);
    if (read.result != FileRead::Read) return false;
    std::string_view text = read.data;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // The text counts only if it equals the id exactly after spaces, tabs, CR and LF are trimmed
    // from both ends.
    return text == STEAM_APP_ID_TEXT;
}

std::optional<fs::path> program_folder_of_running_program() {
    const auto exe = platform::executable_path();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

// The library beside the program is the one in resources: a copy cut by a full disk or a kill
// would otherwise be loaded at every start (and end it with a bus error). Gives the file to load:
// the one beside the program, or for this run the one in resources when the other differs and
// cannot be replaced.
fs::path place_library(const fs::path& folder, std::string_view name) {
    const fs::path dll = folder / utf8_path(name);
    const std::string n(name);
    const fs::path src = folder / "resources" / utf8_path(name);
    remove_copy_leftovers(folder, dll);
    if (path_exists(dll)) {
        // The library beside the program is kept when resources has none to compare it with, or
        // when both have the same content; otherwise it is replaced from resources.
        if (!path_exists(src) || same_content(dll, src)) {
            log_line("[Steam] " + n + " already exists at " + text(dll));
        } else if (const auto error = copy_whole(src, dll)) {
            log_error("[Steam] Failed to replace " + n +
                      ", which differs from the one in "
                      "resources: " +
                      *error + "; using " + text(src));
            // When the differing copy cannot be replaced, this run loads the resources file
            // directly and leaves the one beside the program as it is.
            return src;
        } else {
            log_line("[Steam] Replaced " + n + " at " + text(dll) +
                     ", which differed from the one in resources");
        }
        return dll;
    }
    // With no library beside the program, one is copied from resources. The path beside the
    // program is returned even when that copy fails, and init_steam then checks that it exists.
    if (!path_exists(src)) {
        log_error("[Steam] WARNING: " + n + " not found in resources at " + text(src) + "!");
    } else if (const auto error = copy_whole(src, dll)) {
        log_error("[Steam] Failed to copy " + n + ": " + *error);
    } else {
        log_line("[Steam] Copied " + n + " from resources to " + text(dll));
    }
    return dll;
}

// A steam_appid.txt cut by a full disk, emptied or naming another app would make Steam take the
// launcher for that app at every start: it is replaced, whole, as the library is.
void place_app_id(const fs::path& folder) {
    const fs::path appid = folder / "steam_appid.txt";
    remove_copy_leftovers(folder, appid);
    const fs::path src = folder / "resources" / "steam_appid.txt";
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link still counts as present and is
    // replaced by the rename rather than followed.
    if (fs::symlink_status(appid, ec).type() != fs::file_type::not_found) {
        if (holds_app_id(appid)) return;
        // The resources copy is used only when it holds the id itself; otherwise the id text is
        // written directly.
        const auto error =
            holds_app_id(src) ? copy_whole(src, appid) : write_whole(appid, STEAM_APP_ID_TEXT);
        if (error) {
            log_error("[Steam] Failed to replace steam_appid.txt, which does not hold " +
                      std::string(STEAM_APP_ID_TEXT) + ": " + *error);
        } else {
            log_line("[Steam] Replaced steam_appid.txt, which did not hold " +
                     std::string(STEAM_APP_ID_TEXT));
        }
        return;
    }
    // A missing file is created from the id text when resources has none, and copied from
    // resources otherwise.
    if (!path_exists(src)) {
        if (const auto error = write_whole(appid, STEAM_APP_ID_TEXT)) {
            log_error("[Steam] Failed to create steam_appid.txt: " + *error);
        } else {
            log_line("[Steam] Created steam_appid.txt");
        }
    } else if (const auto error = copy_whole(src, appid)) {
        log_error("[Steam] Failed to copy steam_appid.txt: " + *error);
    } else {
        log_line("[Steam] Copied steam_appid.txt from resources");
    }
}

void log_init_failure(std::string_view kind, std::string_view error_text) {
    log_error("[Steam] Failed to initialize: " + std::string(kind) + "(" + quoted(error_text) +
              ")");
    log_error("[Steam] This may be due to:");
    log_error("[Steam] 1. Wrong version of steam_api64.dll (need from Steam SDK, not DayZ Tools)");
    log_error("[Steam] 2. Steam client not running");
    log_error("[Steam] 3. DLL not in correct location");
    log_error("[Steam] Falling back to steam:// protocols only");
}

// Names the codes 2 and 3 that init returns. Success (0) never reaches here, and any other code is
// logged as generic.
std::string_view init_failure_kind(int code) {
    switch (code) {
        case 2:
            return "NoSteamClient";
        case 3:
            return "VersionMismatch";
        default:
            return "FailedGeneric";
    }
}

// A library that refused to initialise stays loaded until the process ends, as a connected one
// does: the SDK is not made to be unloaded, and unloaded it leaves behind what it allocated at
// its load (leak checkers report that, from a module that is gone).
void keep_loaded(std::shared_ptr<platform::DynamicLibrary> library) {
    // Both are function-local statics: the mutex serialises concurrent additions, and the heap
    // vector is never freed, so its references outlive static destruction.
    static std::mutex mutex;
    // Never destroyed: not even the exit may unload them.
    static auto* kept = new std::vector<std::shared_ptr<platform::DynamicLibrary>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::move(library));
}

std::optional<SteamConnection> connect_or_log(const std::optional<fs::path>& library) {
    log_line("[Steam] Attempting to initialize Steam SDK...");
    set_steam_environment();
    if (!library) {
        // Loading by bare name would let the search path (or the current folder) pick the library.
        log_init_failure("FailedGeneric", "the program's folder is not known");
        return std::nullopt;
    }
    auto loaded = steam::load_steam_api(*library);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        // The loader's text is made UTF-8 with utf8_lossy before it is logged.
        log_init_failure("FailedGeneric", platform::utf8_lossy(*error));
        return std::nullopt;
    }
    auto core = std::make_shared<SteamCore>(std::get<steam::SteamApi>(std::move(loaded)));
    std::array<char, steam::kInitErrorSize> error_text{};
    // The version list goes in as one NUL-separated buffer ending in an empty name. error_text
    // receives init's message on failure.
    const int code = core->api.init(steam::expected_interface_versions().data(), error_text.data());
    if (code != 0) {
        // Handed over before core goes out of scope, so this attempt's last reference does not
        // unload the library.
        keep_loaded(core->api.library);
        // The last byte is forced to NUL, so the text is terminated even if init filled the whole
        // buffer.
        error_text.back() = '\0';
        log_init_failure(init_failure_kind(code), platform::utf8_lossy(error_text.data()));
        return std::nullopt;
    }
    // Manual dispatch is switched on right after a successful init, before any SteamPump::run
    // drains callbacks.
    core->api.manual_dispatch_init();
    log_line("[Steam] Initialized successfully");
    // Client and pump share the one core, so the library stays loaded while either of them is
    // alive.
    return SteamConnection{SteamClient(core), SteamPump(core)};
}

// Result-code names indexed from code 5: code 15 is index 10, "AccessDenied".
constexpr std::array<std::string_view, 106> kResultNamesFrom5 = {
    "InvalidPassword",
    "LoggedInElsewhere",
    "InvalidProtocolVersion",
    "InvalidParameter",
    "FileNotFound",
    "Busy",
    "InvalidState",
    "InvalidName",
    "InvalidEmail",
    "DuplicateName",
    "AccessDenied",
    "Timeout",
    "Banned",
    "AccountNotFound",
    "InvalidSteamID",
    "ServiceUnavailable",
    "NotLoggedOn",
    "Pending",
    "EncryptionFailure",
    "InsufficientPrivilege",
    "LimitExceeded",
    "Revoked",
    "Expired",
    "AlreadyRedeemed",
    "DuplicateRequest",
    "AlreadyOwned",
    "IPNotFound",
    "PersistFailed",
    "LockingFailed",
    "LogonSessionReplaced",
    "ConnectFailed",
    "HandshakeFailed",
    "IOFailure",
    "RemoteDisconnect",
    "ShoppingCartNotFound",
    "Blocked",
    "Ignored",
    "NoMatch",
    "AccountDisabled",
    "ServiceReadOnly",
    "AccountNotFeatured",
    "AdministratorOK",
    "ContentVersion",
    "TryAnotherCM",
    "PasswordRequiredToKickSession",
    "AlreadyLoggedInElsewhere",
    "Suspended",
    "Cancelled",
    "DataCorruption",
    "DiskFull",
    "RemoteCallFailed",
    "PasswordUnset",
    "ExternalAccountUnlinked",
    "PSNTicketInvalid",
    "ExternalAccountAlreadyLinked",
    "RemoteFileConflict",
    "IllegalPassword",
    "SameAsPreviousValue",
    "AccountLogonDenied",
    "CannotUseOldPassword",
    "InvalidLoginAuthCode",
    "AccountLogonDeniedNoMail",
    "HardwareNotCapableOfIPT",
    "IPTInitError",
    "ParentalControlRestricted",
    "FacebookQueryError",
    "ExpiredLoginAuthCode",
    "IPLoginRestrictionFailed",
    "AccountLockedDown",
    "AccountLogonDeniedVerifiedEmailRequired",
    "NoMatchingURL",
    "BadResponse",
    "RequirePasswordReEntry",
    "ValueOutOfRange",
    "UnexpectedError",
    "Disabled",
    "InvalidCEGSubmission",
    "RestrictedDevice",
    "RegionLocked",
    "RateLimitExceeded",
    "AccountLoginDeniedNeedTwoFactor",
    "ItemDeleted",
    "AccountLoginDeniedThrottle",
    "TwoFactorCodeMismatch",
    "TwoFactorActivationCodeMismatch",
    "AccountAssociatedToMultiplePartners",
    "NotModified",
    "NoMobileDevice",
    "TimeNotSynced",
    "SmsCodeFailed",
    "AccountLimitExceeded",
    "AccountActivityLimitExceeded",
    "PhoneActivityLimitExceeded",
    "RefundToWallet",
    "EmailSendFailure",
    "NotSettled",
    "NeedCaptcha",
    "GSLTDenied",
    "GSOwnerDenied",
    "InvalidItemType",
    "IPBanned",
    "GSLTExpired",
    "InsufficientFunds",
    "TooManyPending",
    "NoSiteLicensesFound",
    "WGNetworkSendExceeded",
};

}  // namespace

// ---- the connection attempt

void set_steam_environment() {
    // Both variables get the same app id text, set before the library is loaded.
    platform::set_environment("SteamAppId", std::string(STEAM_APP_ID_TEXT));
    platform::set_environment("SteamGameId", std::string(STEAM_APP_ID_TEXT));
}

std::optional<SteamConnection> init_steam(const std::optional<fs::path>& program_folder,
                                          std::string_view library_name) {
    const std::string name(library_name);
    fs::path dll;
    // With a known program folder, the library and the app-id file are placed first. A library
    // still absent afterwards ends the attempt with no connection.
    if (program_folder) {
        dll = place_library(*program_folder, library_name);
        place_app_id(*program_folder);
        if (!path_exists(dll)) {
            log_error("[Steam] CRITICAL: " + name + " not found at " + text(dll) + "!");
            log_error("[Steam] Steam SDK initialization will fail!");
        }
    }
    std::optional<fs::path> library;
    if (program_folder) {
        if (!path_exists(dll)) {
            log_error("[Steam] ERROR: " + name + " not found at " + text(dll));
            log_error("[Steam] Steam SDK will not be initialized");
            return std::nullopt;
        }
        log_line("[Steam] Found " + name + " at " + text(dll));
        // Without a program folder, library stays empty, and connect_or_log logs the failure
        // instead of loading by bare name.
        library = dll;
    }
    // Give the Steam client a moment after the files appear beside the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return connect_or_log(library);
}

// Connects from a given library path, skipping placement, the app-id file and the wait.
std::optional<SteamConnection> connect_steam(const fs::path& library) {
    return connect_or_log(library);
}

namespace {
// Null until STEAM_CLIENT has returned once; afterwards it points at the one static slot.
std::atomic<SteamSlot*> g_filled_slot{nullptr};
}  // namespace

SteamSlot& STEAM_CLIENT() {
    // Built on the first call, so the first connection attempt and its 500 ms wait happen inside
    // that call. connect_again repeats the same attempt when a hold ends.
    static SteamSlot slot(init_steam(program_folder_of_running_program()),
                          [] { return init_steam(program_folder_of_running_program()); });
    g_filled_slot = &slot;
    return slot;
}

// Lets callers reach the slot without triggering the first connection; it gives null before
// STEAM_CLIENT has run.
SteamSlot* STEAM_CLIENT_if_filled() {
    return g_filled_slot;
}

// ---- giving the connection up while the Steam client runs the game

void release_for_game(SteamSlot& slot, std::function<bool()> game_running) {
    if (slot.hold) {
        // Started again while the game runs: the grace counts from this start.
        slot.hold->since = std::chrono::steady_clock::now();
        return;
    }
    if (!slot.connection) return;
    log_line("[Steam] Shutting down: the Steam client starts the game");
    GameHold hold;
    // shutdown clears pending completions and shuts the library down. The hold keeps the returned
    // reference, so the library stays loaded.
    hold.library = slot.connection->pump.shutdown();
    hold.game_running = std::move(game_running);
    hold.since = std::chrono::steady_clock::now();
    slot.connection.reset();
    slot.hold = std::move(hold);
}

void resume_now(SteamSlot& slot) {
    if (!slot.hold) return;
    // The library stays loaded until the new connection holds it.
    [[maybe_unused]] const GameHold hold = std::move(*slot.hold);
    slot.hold.reset();
    // Without connect_again, the slot stays disconnected once the hold ends.
    if (slot.connect_again) slot.connection = slot.connect_again();
}

void resume_after_game(SteamSlot& slot, std::optional<bool> running) {
    if (!slot.hold) return;
    GameHold& hold = *slot.hold;
    // When the caller gives no answer, game_running is asked. A hold without game_running counts
    // as not running.
    if (!running) running = hold.game_running && hold.game_running();
    if (*running) {
        hold.seen = true;
        return;
    }
    // Resumes once a game that was seen is gone, or once start_grace has passed since release
    // without the game ever being seen. With a 10 s grace, a check at 12 s resumes and one at 8 s
    // waits.
    const bool waited = std::chrono::steady_clock::now() - hold.since >= slot.start_grace;
    if (!hold.seen && !waited) return;
    log_line(hold.seen ? "[Steam] The game has ended, initializing again"
                       : "[Steam] The game did not appear, initializing again");
    resume_now(slot);
}

// ---- the client calls

std::uint32_t SteamClient::item_state(std::uint64_t item) const {
    // The UGC interface is fetched on every call. Without one the state is 0, which callers read
    // as no bits set.
    steam::ISteamUGC* ugc = core_->api.ugc();
    return ugc != nullptr ? core_->api.item_state(ugc, item) : 0;
}

std::optional<ItemDownloadInfo> SteamClient::download_info(std::uint64_t item) const {
    steam::ISteamUGC* ugc = core_->api.ugc();
    ItemDownloadInfo info;
    // Nothing when there is no interface or the library reports no info.
    if (ugc == nullptr || !core_->api.download_info(ugc, item, &info.downloaded, &info.total)) {
        return std::nullopt;
    }
    return info;
}

std::optional<ItemInstallInfo> SteamClient::install_info(std::uint64_t item) const {
    steam::ISteamUGC* ugc = core_->api.ugc();
    if (ugc == nullptr) return std::nullopt;
    // A zeroed buffer of kInstallFolderSize. strnlen bounds the text by the buffer's size, and
    // utf8_lossy makes it UTF-8.
    std::vector<char> folder(steam::kInstallFolderSize, '\0');
    ItemInstallInfo info;
    if (!core_->api.install_info(ugc, item, &info.size_on_disk, folder.data(),
                                 steam::kInstallFolderSize, &info.time_stamp)) {
        return std::nullopt;
    }
    info.folder = platform::utf8_lossy(
        std::string_view(folder.data(), strnlen(folder.data(), folder.size())));
    return info;
}

bool SteamClient::download_item(std::uint64_t item, bool high_priority) const {
    steam::ISteamUGC* ugc = core_->api.ugc();
    return ugc != nullptr && core_->api.download_item(ugc, item, high_priority);
}

// The returned handle is what register_completion keys on; nothing when the UGC interface is
// absent.
std::optional<steam::SteamAPICall> SteamClient::subscribe_item(std::uint64_t item) const {
    steam::ISteamUGC* ugc = core_->api.ugc();
    if (ugc == nullptr) return std::nullopt;
    return core_->api.subscribe_item(ugc, item);
}

std::optional<steam::SteamAPICall> SteamClient::unsubscribe_item(std::uint64_t item) const {
    steam::ISteamUGC* ugc = core_->api.ugc();
    if (ugc == nullptr) return std::nullopt;
    return core_->api.unsubscribe_item(ugc, item);
}

std::optional<std::uint64_t> SteamClient::steam_id() const {
    steam::ISteamUser* user = core_->api.user();
    if (user == nullptr) return std::nullopt;
    return core_->api.steam_id(user);
}

// ---- the pump

void SteamPump::register_completion(steam::SteamAPICall call, CompletionHandler handler) const {
    // Registering the same call again replaces its earlier handler.
    std::lock_guard lock(core_->mutex);
    core_->completions.insert_or_assign(call, std::move(handler));
}

std::shared_ptr<const void> SteamPump::shutdown() const {
    {
        // Completions are cleared before the library shuts down, so no handler registered earlier
        // can run afterwards.
        std::lock_guard lock(core_->mutex);
        core_->completions.clear();
    }
    core_->api.shutdown();
    // Returns the library as an opaque reference for the caller to keep alive.
    return core_->api.library;
}

void SteamPump::run() const {
    const steam::SteamApi& api = core_->api;
    const steam::HSteamPipe pipe = api.get_pipe();
    api.run_frame(pipe);
    steam::CallbackMsg message{};
    while (api.next_callback(pipe, &message)) {
        // The mutex is held for each message, handler included. A handler must therefore not call
        // register_completion on the same core, because std::mutex is not recursive.
        std::lock_guard lock(core_->mutex);
        // Only call completions are handled; the record is read only when the message holds it.
        if (message.callback == steam::kCallCompleted && message.param != nullptr &&
            message.param_size >= static_cast<std::int32_t>(steam::kCallCompletedSize)) {
            steam::SteamAPICall call = 0;
            std::int32_t callback = 0;
            std::uint32_t size = 0;
            // Fields are copied from the offsets given in steam_api.hpp rather than read through a
            // cast, so their alignment in the buffer does not matter.
            std::memcpy(&call, message.param, 8);
            std::memcpy(&callback, message.param + 8, 4);
            std::memcpy(&size, message.param + 12, 4);
            // A claim beyond any result this program waits for is never allocated.
            if (size <= steam::kMaxCallResultSize) {
                std::vector<std::uint8_t> result(size, 0);
                bool failed = false;
                // The result is fetched for every completion, even one that no handler waits for,
                // and failed is passed on to the handler.
                if (api.call_result(pipe, call, result.data(), static_cast<int>(size), callback,
                                    &failed)) {
                    const auto found = core_->completions.find(call);
                    if (found != core_->completions.end()) {
                        // The handler is moved out and erased before it runs, so each registered
                        // handler runs at most once.
                        CompletionHandler handler = std::move(found->second);
                        core_->completions.erase(found);
                        handler(result, failed);
                    }
                }
            }
        }
        // Every message is freed, handled or not, before the next one is asked for.
        api.free_last_callback(pipe);
    }
}

// ---- completion outcomes

std::string_view result_code_name(std::int32_t code) {
    // Code 1 is success and is handled by completion_outcome. Code 4, codes below 2 and codes past
    // the table give an empty name.
    if (code == 2) return "Generic";
    if (code == 3) return "NoConnection";
    if (code >= 5 && code < 5 + static_cast<std::int32_t>(kResultNamesFrom5.size())) {
        return kResultNamesFrom5[static_cast<std::size_t>(code - 5)];
    }
    return {};
}

std::string completion_outcome(std::span<const std::uint8_t> result, bool io_failure) {
    if (io_failure) return "Err(IOFailure)";
    // The result code is the first 4 bytes, read in the machine's byte order; a shorter result has
    // none.
    if (result.size() < 4) return "Err(NoResultCode)";
    std::int32_t code = 0;
    std::memcpy(&code, result.data(), 4);
    // Code 15 gives Err(AccessDenied), and code 999, past the table, gives Err(Unknown(999)).
    if (code == 1) return "Ok(())";
    const std::string_view name = result_code_name(code);
    return "Err(" + (name.empty() ? "Unknown(" + std::to_string(code) + ")" : std::string(name)) +
           ")";
}

// Completion handlers for subscribe and unsubscribe calls; each logs the outcome text.
void log_subscribe_result(std::span<const std::uint8_t> result, bool io_failure) {
    log_line("[Steam] Subscribe result: " + completion_outcome(result, io_failure));
}

void log_unsubscribe_result(std::span<const std::uint8_t> result, bool io_failure) {
    log_line("[Steam] Unsubscribe result: " + completion_outcome(result, io_failure));
}

void ignore_result(std::span<const std::uint8_t>, bool) {}

}  // namespace orven
