#include "workshop/steam_api.hpp"

#include <utility>

namespace orven::steam {

std::string_view expected_interface_versions() {
    // The user interfaces of the shipped library release, the one that carries the two the
    // launcher uses (STEAMUGC_INTERFACE_VERSION018, SteamUser023). A client refuses a program
    // that asks for a version it does not know, so these follow the library, name for name.
    static constexpr char kVersions[] =
        "SteamUtils010\0"
        "SteamNetworkingUtils004\0"
        "STEAMAPPS_INTERFACE_VERSION008\0"
        "SteamController008\0"
        "SteamFriends017\0"
        "SteamMatchGameSearch001\0"
        "STEAMHTMLSURFACE_INTERFACE_VERSION_005\0"
        "STEAMHTTP_INTERFACE_VERSION003\0"
        "SteamInput006\0"
        "STEAMINVENTORY_INTERFACE_V003\0"
        "SteamMatchMakingServers002\0"
        "SteamMatchMaking009\0"
        "STEAMMUSICREMOTE_INTERFACE_VERSION001\0"
        "STEAMMUSIC_INTERFACE_VERSION001\0"
        "SteamNetworkingMessages002\0"
        "SteamNetworkingSockets012\0"
        "SteamNetworking006\0"
        "STEAMPARENTALSETTINGS_INTERFACE_VERSION001\0"
        "SteamParties002\0"
        "STEAMREMOTEPLAY_INTERFACE_VERSION002\0"
        "STEAMREMOTESTORAGE_INTERFACE_VERSION016\0"
        "STEAMSCREENSHOTS_INTERFACE_VERSION003\0"
        "STEAMUGC_INTERFACE_VERSION018\0"
        "STEAMUSERSTATS_INTERFACE_VERSION012\0"
        "SteamUser023\0"
        "STEAMVIDEO_INTERFACE_V003\0"
        "STEAMAPPLIST_INTERFACE_VERSION001\0";
    // The literal's own terminating NUL is the empty name that ends the list.
    return std::string_view(kVersions, sizeof kVersions);
}

std::variant<SteamApi, std::string> load_steam_api(const std::filesystem::path& path) {
    SteamApi api;
    if (const auto opened = platform::DynamicLibrary::open(path, api.library); !opened.ok())
        return opened.error();

    std::string error;
    const auto resolve = [&](auto& slot, const char* name) {
        if (!error.empty()) return;
        void* address = nullptr;
        if (const auto found = api.library->symbol(name, address); !found.ok()) {
            error =
                std::string(name) + ": " + (found.error().empty() ? "not found" : found.error());
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
    for_each_function(api, resolve);
    if (!error.empty()) return error;
    return api;
}

}  // namespace orven::steam
