#include "platform/environment.hpp"

#include <cstdlib>

namespace orven::platform {

void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace orven::platform
