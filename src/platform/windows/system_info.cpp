#include "platform/system_info.hpp"

#include <cstdlib>

#include "platform/process.hpp"

namespace orven::platform {

// run_capture takes bare names from the System32 folder and runs them without a console.
Maybe<std::string> process_listing(const std::string& image_name) {
    return run_capture({"tasklist", "/FI", "IMAGENAME eq " + image_name, "/NH"});
}

bool steam_launch_running(std::string_view) {
    return false;  // the game is started directly, not through the Steam client
}

Maybe<std::string> steam_registry_output() {
    return run_capture(
        {"reg", "query", "HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam", "/v", "InstallPath"});
}

Maybe<std::filesystem::path> home_dir() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    if (profile == nullptr || profile[0] == L'\0') return std::nullopt;
    return std::filesystem::path(profile);
}

HostFamily host_family() {
    return HostFamily::Windows;
}

}  // namespace orven::platform
