// install-update PACKAGE VERSION SIGNATURE: the Debian package's privileged step, which pkexec
// runs as root for the launcher (packaging/linux/com.orven.launcher.update.policy).

#include <cstdio>

#include "platform/installer.hpp"
#include "platform/system.hpp"
#include "updater/package_helper.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/version.hpp"

#ifndef ORVEN_UPDATE_PUBKEY
// With no key built in, every package is refused later, because check_package throws when pubkey
// is empty.
#define ORVEN_UPDATE_PUBKEY ""
#endif

int main(int argc, char** argv) {
    using namespace orven;
    // The arguments map in order onto HelperRequest's package, version and signature fields.
    if (argc != 4) {
        std::fputs("usage: install-update PACKAGE VERSION SIGNATURE\n", stderr);
        return 2;
    }
    if (!platform::running_as_root()) {
        log_line(std::string(updater::kHelperRefusal) + "this step runs as root, through pkexec");
        return updater::kHelperRefused;
    }
    updater::HelperSettings settings;
    settings.pubkey = ORVEN_UPDATE_PUBKEY;
    // This program's own version stands for the installed one, since the package put this step in
    // place.
    settings.installed_version = std::string(app_version());
    // Only a package manager that root_owned_program accepts is run, and its answer replaces the
    // default path before install_checked_package is called.
    const auto manager = platform::root_owned_program(settings.package_manager);
    if (!manager) {
        log_line(std::string(updater::kHelperRefusal) + "the package manager " +
                 path_utf8(settings.package_manager) + " is missing or not root's alone");
        return updater::kHelperRefused;
    }
    settings.package_manager = *manager;
    return updater::install_checked_package({argv[1], argv[2], argv[3]}, settings);
}
