#pragma once
// Shared libraries loaded at run time by full path (dlopen / LoadLibraryExW).

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace orven::platform {

class DynamicLibrary {
  public:
    // The library at exactly this path, or the loader's description of why it could not load.
    static std::variant<std::shared_ptr<DynamicLibrary>, std::string> open(
        const std::filesystem::path& path);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The exported symbol, or nullptr with the loader's text in `error`.
    void* symbol(const char* name, std::string& error) const;

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace orven::platform
