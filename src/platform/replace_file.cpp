#include "platform/replace_file.hpp"

#include <atomic>
#include <string>

#include "platform/system.hpp"

namespace orven::platform {

// The process id and a count make the name unique among the writers of this machine; the file
// is created exclusively all the same.
std::filesystem::path temp_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> count{0};
    std::filesystem::path name = ".";
    name += path.filename().native();
    std::string suffix = ".";
    suffix += std::to_string(process_id());
    suffix += '-';
    suffix += std::to_string(++count);
    suffix += ".tmp";
    name += suffix;
    return path.parent_path() / name;
}

}  // namespace orven::platform
