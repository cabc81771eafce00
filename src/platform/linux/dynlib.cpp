#include "platform/dynlib.hpp"

#include <dlfcn.h>

namespace orven::platform {
namespace {
std::string last_dl_error(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? text : fallback;
}
}  // namespace

std::variant<std::shared_ptr<DynamicLibrary>, std::string> DynamicLibrary::open(
    const std::filesystem::path& path) {
    dlerror();
    // RTLD_NOW: a library missing a dependency fails here, not at the first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return last_dl_error("cannot load library");
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name, std::string& error) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) error = last_dl_error("symbol not found");
    return address;
}

}  // namespace orven::platform
