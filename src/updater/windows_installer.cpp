// The Windows road: the installer (NSIS, or an MSI package) written into a private folder and
// started through the system shell with the parameters the installer expects.

#include <system_error>

#include "platform/command_line.hpp"
#include "platform/installer.hpp"
#include "updater/updater_internal.hpp"
#include "util/command.hpp"
#include "util/log.hpp"

namespace orven::updater {

std::string nsis_parameters(const UpdaterConfig& config) {
    std::vector<std::string> words;
    if (config.install_mode == "passive")
        words = {"/P", "/R"};
    else if (config.install_mode == "quiet")
        words = {"/S", "/R"};
    for (const char* w : {"/UPDATE", "/ARGS"}) words.emplace_back(w);
    // The installer hands the text after "/ARGS" to the restarted program as its command line,
    // so each argument is quoted as that program will read it back (a path with blanks stays
    // one argument).
    if (!config.program_args.empty())
        words.push_back(platform::windows_command_line(config.program_args));
    words.insert(words.end(), config.installer_args.begin(), config.installer_args.end());
    return detail::join(words);
}

Json Updater::start_installer(Installer installer) {
    std::error_code ec;
    const auto dir = make_update_folder();
    const bool msi = installer.kind == InstallerKind::Msi;
    InstallerLaunch launch;
    launch.kind = installer.kind;
    launch.file = dir / (msi ? "orven-launcher-setup.msi" : "orven-launcher-setup.exe");
    // Held open for reading only until the installer has started: what starts is what was
    // checked, not a file put in its place meanwhile.
    auto held = platform::write_held_file(launch.file, installer.bytes);
    if (!held) {
        std::filesystem::remove_all(dir, ec);
        throw CommandError("failed to write the installer " + launch.file.string());
    }
    if (msi) {
        launch.program = platform::msiexec_path();
        const std::string mode = config_.install_mode == "passive" ? "/passive"
                                 : config_.install_mode == "quiet" ? "/quiet"
                                                                   : "/qb";
        // Appended, not "\"" + path: GCC 12 at -O3 sees an overlapping copy in the latter.
        std::string quoted(1, '"');
        quoted += launch.file.string();
        quoted += '"';
        std::vector<std::string> words = {"/i", quoted, mode, "/promptrestart",
                                          "AUTOLAUNCHAPP=True"};
        words.insert(words.end(), config_.program_args.begin(), config_.program_args.end());
        launch.parameters = detail::join(words);
    } else {
        launch.program = launch.file;
        launch.parameters = nsis_parameters(config_);
    }
    log_line("[Updater] starting " + launch.program.string() + " " + launch.parameters);
    const auto started = run(launch);
    held.reset();
    if (!started.ok()) {
        log_line("[Updater] the installer did not start: " + started.error());
        std::filesystem::remove_all(dir, ec);
        throw CommandError(started.error());
    }
    if (config_.after_start) config_.after_start();
    return nullptr;
}

}  // namespace orven::updater
