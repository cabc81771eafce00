#include "platform/environment.hpp"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "util/fs.hpp"

namespace orven::platform {

void set_environment(const std::string& name, const std::string& value) {
    const std::wstring wide_name = utf8_path(name).wstring();
    const std::wstring wide_value = utf8_path(value).wstring();
    // Both the C runtime's copy (getenv) and the process block (children, loaded libraries).
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
    SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

}  // namespace orven::platform
