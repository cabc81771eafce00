/*
 * Loads a shared library with dlopen and looks up its symbols with dlsym, turning dlerror text
 * into Outcome failures; open hands the handle out in a shared DynamicLibrary, whose destructor
 * closes it.
 */
#include "platform/dynlib.hpp"

#include <dlfcn.h>

namespace orven::platform {
namespace {
std::string last_dl_error(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? text : fallback;
}
}  // namespace

Outcome DynamicLibrary::open(const std::filesystem::path& path,
                             std::shared_ptr<DynamicLibrary>& library) {
    // Clears any earlier error, so the text read on failure belongs to this call.
    dlerror();
    // RTLD_NOW: a library missing a dependency fails here, not at the first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Outcome::failed(last_dl_error("cannot load library"));
    library.reset(new DynamicLibrary(handle));
    return Outcome::done();
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

Outcome DynamicLibrary::symbol(const char* name, void*& address) const {
    dlerror();
    address = dlsym(handle_, name);
    if (address == nullptr) return Outcome::failed(last_dl_error("symbol not found"));
    return Outcome::done();
}

}  // namespace orven::platform
