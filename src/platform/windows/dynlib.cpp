#include "platform/dynlib.hpp"

#include <windows.h>

#include "platform/windows/error_text.hpp"

namespace orven::platform {
namespace {
std::string last_error_text() {
    return windows_error_text(GetLastError());
}
}  // namespace

std::variant<std::shared_ptr<DynamicLibrary>, std::string> DynamicLibrary::open(
    const std::filesystem::path& path) {
    // The library's own folder is searched for its dependencies, not the current directory.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return last_error_text();
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name, std::string& error) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (address == nullptr) error = last_error_text();
    return reinterpret_cast<void*>(address);
}

}  // namespace orven::platform
