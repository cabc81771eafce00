/*
 * Loads a DLL with LoadLibraryExW and looks up symbols with GetProcAddress. A DynamicLibrary owns
 * the module handle and frees it when destroyed, so addresses found through it are usable only
 * while the shared_ptr keeps it alive.
 */
#include "platform/dynlib.hpp"

#include <windows.h>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {
std::string last_error_text() {
    return windows_error_text(GetLastError());
}
}  // namespace

Outcome DynamicLibrary::open(const std::filesystem::path& path,
                             std::shared_ptr<DynamicLibrary>& library) {
    // The library's own folder is searched for its dependencies, not the current directory.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return Outcome::failed(last_error_text());
    // On failure `library` is left as it was.
    library.reset(new DynamicLibrary(module));
    return Outcome::done();
}

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

Outcome DynamicLibrary::symbol(const char* name, void*& address) const {
    address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (address == nullptr) return Outcome::failed(last_error_text());
    return Outcome::done();
}

}  // namespace orven::platform
