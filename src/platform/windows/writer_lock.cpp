#include "platform/writer_lock.hpp"

namespace orven::platform {

// An open file here cannot be removed or renamed over: the system guards its writer itself.
std::shared_ptr<void> mark_as_written(const std::filesystem::path&) {
    return nullptr;
}

bool writer_runs(const std::filesystem::path&) {
    return false;
}

}  // namespace orven::platform
