#include "platform/remove_tree.hpp"

#include <system_error>

namespace orven::platform {

Outcome remove_tree(const std::filesystem::path& path) {
    // libstdc++ walks with symlink_status here: a link is unlinked, never entered.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return Outcome::failed(ec.message());
    return Outcome::done();
}

}  // namespace orven::platform
