#pragma once
// Shared libraries loaded at run time by full path (dlopen / LoadLibraryExW).

#include <filesystem>
#include <memory>

#include "platform/outcome.hpp"

namespace orven::platform {

class DynamicLibrary {
  public:
    // Loads the library at exactly this path into `library`; the loader's text when it cannot.
    static Outcome open(const std::filesystem::path& path,
                        std::shared_ptr<DynamicLibrary>& library);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The exported symbol's address into `address`; the loader's text when there is none.
    Outcome symbol(const char* name, void*& address) const;

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace orven::platform
