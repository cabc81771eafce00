// The package's privileged step with the test's settings: the real checks and install of
// install_checked_package, trusting the key, work folder and package manager the environment
// names (ORVEN_STEP_KEY, ORVEN_STEP_WORK, ORVEN_STEP_MANAGER), installed version 1.0.3. The
// real step takes none of these from anywhere.

#include <cstdio>
#include <cstdlib>

#include "updater/package_helper.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: package-step-stand-in PACKAGE VERSION SIGNATURE\n", stderr);
        return 2;
    }
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    orven::updater::HelperSettings settings;
    settings.pubkey = env("ORVEN_STEP_KEY");
    settings.installed_version = "1.0.3";
    settings.work_parent = env("ORVEN_STEP_WORK");
    settings.package_manager = env("ORVEN_STEP_MANAGER");
    return orven::updater::install_checked_package({argv[1], argv[2], argv[3]}, settings);
}
