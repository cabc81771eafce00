// How this copy was installed, which decides the update's road.

#include <fstream>
#include <system_error>

#include "platform/installer.hpp"
#include "platform/paths.hpp"
#include "updater/updater.hpp"

namespace orven::updater {

// Decides in this order: an empty path or a read-only file system gives Other, a missing record
// file beside the program gives PerUser, and otherwise the record's first line picks the kind. If
// the status lookup fails, exists() sees no file and the answer is PerUser.
InstallKind linux_install_kind(const std::filesystem::path& program_file) {
    if (program_file.empty()) return InstallKind::Other;
    const auto dir = program_file.parent_path();
    if (platform::on_read_only_file_system(dir)) return InstallKind::Other;
    const auto record = dir / kInstallKindFile;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(record, ec)))
        return InstallKind::PerUser;
    std::ifstream in(record);
    std::string word;
    // An unreadable or empty record gives Other. The word must match exactly, so "deb " or "deb\r"
    // also fall to Other.
    if (!std::getline(in, word)) return InstallKind::Other;
    if (word == "deb") return InstallKind::DebianPackage;
    if (word == "user") return InstallKind::PerUser;
    return InstallKind::Other;
}

InstallKind program_install_kind() {
#ifdef _WIN32
    return InstallKind::WindowsInstaller;
#else
    // Worked out once, on the first call, and kept for the rest of the run. A missing executable
    // path becomes an empty path, which gives Other.
    static const InstallKind kind =
        linux_install_kind(platform::executable_path().value_or(std::filesystem::path()));
    return kind;
#endif
}

// The strings for DebianPackage and PerUser are the same words the record file holds. The switch
// has no default, so a new enumerator can be warned about; Other and any out-of-range value both
// end at "other".
std::string_view install_kind_name(InstallKind kind) {
    switch (kind) {
        case InstallKind::WindowsInstaller:
            return "nsis";
        case InstallKind::DebianPackage:
            return "deb";
        case InstallKind::PerUser:
            return "user";
        case InstallKind::Other:
            break;
    }
    return "other";
}

}  // namespace orven::updater
