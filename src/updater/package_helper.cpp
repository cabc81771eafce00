/*
 * Runs as root and installs a Debian package only after checking it again. It reads the user's
 * file once, up to max_package bytes, and writes those bytes into a new private folder. It checks
 * the bytes in memory: Debian format, the minisign signature, the signed version matching the
 * offered one, and that version being newer. The package manager then installs the copy under a
 * fixed environment, and the folder is removed on every path. Refusals print kHelperRefusal lines
 * and a manager failure prints kHelperManagerCode, which is what the launcher looks for in the
 * output.
 */
#include "updater/package_helper.hpp"

#include <system_error>
#include <vector>

#include "platform/installer.hpp"
#include "updater/updater.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven::updater {
namespace {

void say(std::string_view line) {
    log_line("[install-update] " + std::string(line));
}

int refuse(const std::string& why) {
    log_line(std::string(kHelperRefusal) + why);
    return kHelperRefused;
}

// Every check the launcher made, made again on the bytes root will install.
void check_package(const std::string& bytes, const HelperRequest& request,
                   const HelperSettings& settings) {
    // The checks run from cheapest to strictest, and the first to fail throws a CommandError that
    // the caller turns into a refusal.
    if (settings.pubkey.empty()) throw CommandError("no update key was built into this step");
    if (identify_installer(bytes, settings.max_package, "linux").kind !=
        InstallerKind::DebianPackage)
        throw CommandError(std::string(kInvalidFormat) + ": not a Debian package (.deb)");
    check_signed_version(verify_minisign(bytes, request.signature, settings.pubkey),
                         request.version);
    SemVer offered;
    try {
        offered = parse_semver(request.version);
    } catch (const CommandError& e) {
        // The offered text is shortened for the log because it comes from the caller unchecked.
        throw CommandError("the offered version " + log_summary(request.version, 64) +
                           " is not a version: " + e.what());
    }
    // Equal versions are refused too: offered 1.4.0 against installed 1.4.0 compares as 0. An
    // unparsable installed version throws here and also ends as a refusal.
    if (compare_semver(offered, parse_semver(settings.installed_version)) <= 0)
        throw CommandError("version " + request.version + " is not newer than the installed " +
                           settings.installed_version);
}

}  // namespace

int install_checked_package(const HelperRequest& request, const HelperSettings& settings) {
    const auto bytes = platform::read_regular_file(request.package, settings.max_package);
    if (!bytes) return refuse("cannot read the package " + path_utf8(request.package));
    const auto dir = platform::make_private_dir(settings.work_parent, "orven-install-update-");
    if (!dir)
        return refuse("cannot make a folder for the package in " + path_utf8(settings.work_parent));
    // From here on the package is root's copy: what was read is what is checked and installed.
    const auto copy = *dir / "orven-launcher.deb";
    std::error_code ec;
    // The code starts as kHelperRefused, so a failed copy or any failed check returns it without
    // further steps.
    int code = kHelperRefused;
    // The copy is written before checking, from the same in-memory bytes that are then checked, so
    // the installed file is the checked one.
    if (const auto written = platform::write_new_file(copy, *bytes); !written.ok()) {
        refuse("cannot copy the package: " + written.error());
    } else {
        try {
            check_package(*bytes, request, settings);
            say("the package of version " + request.version + " is signed and newer than " +
                settings.installed_version + ": installing " + path_utf8(copy));
            // A fixed environment: nothing of the player's session reaches the package manager.
            const std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                          "DEBIAN_FRONTEND=noninteractive",
                                                          "LC_ALL=C.UTF-8"};
            // No output file is given, so the package manager writes to this process's own output,
            // where the launcher reads it.
            const auto ended = platform::run_and_wait(
                {path_utf8(settings.package_manager), "install", "-y", path_utf8(copy)}, {},
                &environment);
            if (!ended) {
                say("the package manager " + path_utf8(settings.package_manager) +
                    " could not be started");
                code = kHelperInstallFailed;
            } else if (*ended != 0) {
                log_line(std::string(kHelperManagerCode) + std::to_string(*ended));
                code = kHelperInstallFailed;
            } else {
                say("installed version " + request.version);
                code = 0;
            }
        } catch (const CommandError& e) {
            refuse(e.what());
        }
    }
    // Removal errors go into ec and are ignored, so the return code reflects only the install.
    std::filesystem::remove_all(*dir, ec);
    return code;
}

}  // namespace orven::updater
