// The Debian package's road: the checked package handed to the package's own privileged step
// through the privilege prompt; the step checks a root-only copy again and installs it with the
// package manager, whose output goes to a file beside the launcher's log.

#include <system_error>

#include "platform/installer.hpp"
#include "updater/package_helper.hpp"
#include "updater/updater_internal.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven::updater {
namespace {

// The last 16 KiB of what the step and the package manager said: where the reason is.
std::string tail_of(const std::filesystem::path& file) {
    constexpr std::uint64_t kKept = 16 * 1024;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    const auto bytes = platform::read_regular_file(file, size + kKept);
    if (!bytes) return {};
    return bytes->size() > kKept ? bytes->substr(bytes->size() - kKept) : *bytes;
}

// The text after the last line starting with `prefix`; nothing when there is none.
std::optional<std::string> last_said(const std::string& output, std::string_view prefix) {
    std::optional<std::string> found;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = std::min(output.find('\n', at), output.size());
        const std::string_view line = std::string_view(output).substr(at, end - at);
        if (line.starts_with(prefix)) found = std::string(line.substr(prefix.size()));
        at = end + 1;
    }
    return found;
}

}  // namespace

namespace detail {

std::string by_hand(const UpdaterConfig& config, std::string_view version) {
    // The version as this program read it: numbers and the few characters a version may hold.
    std::string file = std::string(kPackageName) + "_";
    try {
        file += semver_text(parse_semver(version)) + "-1_amd64.deb";
    } catch (const CommandError&) {
        file += "*_amd64.deb";
    }
    const bool page = !config.download_page.empty() && !download_url_error(config.download_page);
    return "Чтобы обновить лаунчер вручную, скачайте пакет " + file +
           (page ? " со страницы " + config.download_page : std::string(" со страницы проекта")) +
           " и выполните в папке, куда он сохранён: sudo apt install ./" + file;
}

}  // namespace detail

Json Updater::install_package(const Pending& update, Installer package) {
    std::error_code ec;
    const auto dir = make_update_folder();
    // The privileged step reads this once the prompt is answered and checks its own copy: a
    // file put here meanwhile is never installed.
    const auto file = dir / ("orven-launcher_" + update.version + "_amd64.deb");
    if (const auto written = platform::write_new_file(file, package.bytes); !written.ok()) {
        std::filesystem::remove_all(dir, ec);
        throw CommandError("failed to write the package " + path_utf8(file) + ": " +
                           written.error());
    }
    // Beside the log, so it is kept with it and outlives this program; without a log, in the
    // folder, read back below and then gone.
    std::filesystem::path output = config_.package_log;
    if (output.empty()) output = run_log_companion("package-manager");
    const bool kept = !output.empty();
    if (!kept) output = dir / "package-manager.log";
    const std::vector<std::string> argv = {path_utf8(config_.pkexec),
                                           path_utf8(config_.package_helper), path_utf8(file),
                                           update.version, update.signature};
    log_line("[Updater] installing " + path_utf8(file) + " through " + argv[0] + " " + argv[1] +
             (kept ? "; what it says goes to " + path_utf8(output) : std::string()));
    const auto status = platform::run_and_wait(argv, output);
    const std::string said = tail_of(output);
    std::filesystem::remove_all(dir, ec);
    if (!kept && !said.empty()) log_line("[Updater] the package's update step said:\n" + said);
    const std::string manual = detail::by_hand(config_, update.version);
    if (!status) {
        log_line("[Updater] " + argv[0] + " did not start");
        throw CommandError("pkexec не запустился, ничего не изменено. " + manual);
    }
    // pkexec's own codes: 126, the player dismissed the prompt; 127, not authorised.
    if (*status == 126 || *status == 127) {
        log_line("[Updater] " + argv[0] + " refused (" + std::to_string(*status) + ")");
        throw CommandError("права администратора не получены, ничего не изменено. " + manual);
    }
    if (*status == kHelperRefused) {
        const std::string why = last_said(said, kHelperRefusal).value_or("no reason given");
        log_line("[Updater] the package's update step refused the package: " + why);
        throw CommandError("пакет не прошёл проверку перед установкой (" + why +
                           "), ничего не установлено. " + manual);
    }
    if (*status != 0) {
        const std::string code =
            last_said(said, kHelperManagerCode).value_or(std::to_string(*status));
        log_line("[Updater] the package was not installed (" + std::to_string(*status) + ")");
        throw CommandError("менеджер пакетов не установил обновление (код " + code + "). " +
                           manual);
    }
    log_line("[Updater] the package manager installed " + log_summary(update.version));
    return start_new_program();
}

}  // namespace orven::updater
