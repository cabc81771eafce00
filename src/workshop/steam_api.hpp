#pragma once
// Our own declarations of the Steam client library's flat C interface: only the calls the
// launcher makes, resolved by name from the library at run time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dynlib.hpp"

namespace orven::steam {

#ifdef _WIN32
inline constexpr std::string_view kLibraryName = "steam_api64.dll";
#else
inline constexpr std::string_view kLibraryName = "libsteam_api.so";
#endif

using HSteamPipe = std::int32_t;
using HSteamUser = std::int32_t;
using SteamAPICall = std::uint64_t;
using PublishedFileId = std::uint64_t;
struct ISteamUGC;
struct ISteamUser;

// One pending message of the manual dispatcher. The parameter's size always comes from
// `param_size`, never from a sizeof here: the library packs its records differently per platform.
struct CallbackMsg {
    HSteamUser user;
    std::int32_t callback;
    std::uint8_t* param;
    std::int32_t param_size;
};
static_assert(offsetof(CallbackMsg, callback) == 4);
static_assert(offsetof(CallbackMsg, param) == 8, "64-bit layout");
static_assert(offsetof(CallbackMsg, param_size) == 16);

// "Call completed": the call handle (u64 at 0), its callback id (i32 at 8) and the size of its
// result (u32 at 12).
inline constexpr std::int32_t kCallCompleted = 703;
inline constexpr std::size_t kCallCompletedSize = 16;
// The largest result any completion this program registers can have (subscribe and unsubscribe
// results are a few bytes): a larger claim is never allocated.
inline constexpr std::uint32_t kMaxCallResultSize = 64 * 1024;
inline constexpr std::int32_t kSubscribeItemResult = 1313;
inline constexpr std::int32_t kUnsubscribeItemResult = 1315;

// GetItemState bits.
inline constexpr std::uint32_t kItemSubscribed = 1;
inline constexpr std::uint32_t kItemInstalled = 4;
inline constexpr std::uint32_t kItemNeedsUpdate = 8;
inline constexpr std::uint32_t kItemDownloading = 16;

inline constexpr std::size_t kInitErrorSize = 1024;
inline constexpr std::uint32_t kInstallFolderSize = 4096;

// The interface versions the initialisation checks, NUL-separated, ending in an empty name.
std::string_view expected_interface_versions();

extern "C" {
using InitFn = int (*)(const char* versions, char* error_text);
using VoidFn = void (*)();
using GetPipeFn = HSteamPipe (*)();
using PipeFn = void (*)(HSteamPipe);
using NextCallbackFn = bool (*)(HSteamPipe, CallbackMsg*);
using CallResultFn = bool (*)(HSteamPipe, SteamAPICall, void* buffer, int size,
                              int expected_callback, bool* failed);
using UgcFn = ISteamUGC* (*)();
using ItemStateFn = std::uint32_t (*)(ISteamUGC*, PublishedFileId);
using DownloadInfoFn = bool (*)(ISteamUGC*, PublishedFileId, std::uint64_t* downloaded,
                                std::uint64_t* total);
using InstallInfoFn = bool (*)(ISteamUGC*, PublishedFileId, std::uint64_t* size_on_disk,
                               char* folder, std::uint32_t folder_size, std::uint32_t* time_stamp);
using DownloadItemFn = bool (*)(ISteamUGC*, PublishedFileId, bool high_priority);
using ItemCallFn = SteamAPICall (*)(ISteamUGC*, PublishedFileId);
using UserFn = ISteamUser* (*)();
using SteamIdFn = std::uint64_t (*)(ISteamUser*);
}

// Every flat function, resolved before the first call.
struct SteamApi {
    std::shared_ptr<platform::DynamicLibrary> library;
    InitFn init = nullptr;
    VoidFn manual_dispatch_init = nullptr;
    VoidFn shutdown = nullptr;
    GetPipeFn get_pipe = nullptr;
    PipeFn run_frame = nullptr;
    NextCallbackFn next_callback = nullptr;
    CallResultFn call_result = nullptr;
    PipeFn free_last_callback = nullptr;
    UgcFn ugc = nullptr;
    ItemStateFn item_state = nullptr;
    DownloadInfoFn download_info = nullptr;
    InstallInfoFn install_info = nullptr;
    DownloadItemFn download_item = nullptr;
    ItemCallFn subscribe_item = nullptr;
    ItemCallFn unsubscribe_item = nullptr;
    UserFn user = nullptr;
    SteamIdFn steam_id = nullptr;
};

// Calls visit(slot, name) for every flat function of the binding, in the order they are resolved.
template <class Api, class Visit>
void for_each_function(Api& api, Visit&& visit) {
    visit(api.init, "SteamInternal_SteamAPI_Init");
    visit(api.manual_dispatch_init, "SteamAPI_ManualDispatch_Init");
    visit(api.shutdown, "SteamAPI_Shutdown");
    visit(api.get_pipe, "SteamAPI_GetHSteamPipe");
    visit(api.run_frame, "SteamAPI_ManualDispatch_RunFrame");
    visit(api.next_callback, "SteamAPI_ManualDispatch_GetNextCallback");
    visit(api.call_result, "SteamAPI_ManualDispatch_GetAPICallResult");
    visit(api.free_last_callback, "SteamAPI_ManualDispatch_FreeLastCallback");
    visit(api.ugc, "SteamAPI_SteamUGC_v018");
    visit(api.item_state, "SteamAPI_ISteamUGC_GetItemState");
    visit(api.download_info, "SteamAPI_ISteamUGC_GetItemDownloadInfo");
    visit(api.install_info, "SteamAPI_ISteamUGC_GetItemInstallInfo");
    visit(api.download_item, "SteamAPI_ISteamUGC_DownloadItem");
    visit(api.subscribe_item, "SteamAPI_ISteamUGC_SubscribeItem");
    visit(api.unsubscribe_item, "SteamAPI_ISteamUGC_UnsubscribeItem");
    visit(api.user, "SteamAPI_SteamUser_v023");
    visit(api.steam_id, "SteamAPI_ISteamUser_GetSteamID");
}

// The library at `path` with all its functions, or the loader's text.
std::variant<SteamApi, std::string> load_steam_api(const std::filesystem::path& path);

}  // namespace orven::steam
