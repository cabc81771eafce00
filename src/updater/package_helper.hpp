#pragma once
// The Debian package's privileged step: the small program the package installs, which pkexec
// runs as root for the launcher's update. The launcher has checked the package already; this
// step checks again what root will install, on a copy nobody else can change.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orven::updater {

// Where the package puts it, root's: the only program the launcher asks pkexec to run.
inline constexpr std::string_view kPackageHelper = "/usr/libexec/orven-launcher/install-update";
// The package's name, for the command the player may run by hand.
inline constexpr std::string_view kPackageName = "orven-launcher";

// What the step ends with besides 0 (installed): a check refused the package and nothing was
// installed; the package manager did not install the checked copy.
inline constexpr int kHelperRefused = 10;
inline constexpr int kHelperInstallFailed = 11;
// Its output's line that says why it refused, followed by the reason.
inline constexpr std::string_view kHelperRefusal = "[install-update] refused: ";
// And the one that gives the package manager's exit code when it failed.
inline constexpr std::string_view kHelperManagerCode =
    "[install-update] the package manager ended with code ";

struct HelperRequest {
    std::filesystem::path package;  // the launcher's checked copy (the user's file)
    std::string version;            // the version the launcher was offered
    std::string signature;          // the manifest's Base64 minisign signature
};

struct HelperSettings {
    std::string pubkey;                          // the key built into the step
    std::string installed_version;               // the step's own: the package it came with
    std::filesystem::path work_parent = "/tmp";  // where the root-only folder is made
    std::filesystem::path package_manager = "/usr/bin/apt-get";
    std::uint64_t max_package = std::uint64_t{1} << 30;
};

// Copies the package into a new folder only this user can enter, checks the copy (a Debian
// package; its signature by the key; the signed version the offered one and newer than the
// installed one), then has the package manager install that copy, its output on this process's
// own. Says what it does on standard output; answers the exit code (0, kHelperRefused,
// kHelperInstallFailed). The folder is gone afterwards.
int install_checked_package(const HelperRequest& request, const HelperSettings& settings);

}  // namespace orven::updater
