// The per-user road: the program file itself, written beside the running one, shown to run as
// the offered version, then renamed over the old one; the new program is started in its place.

#include "platform/installer.hpp"
#include "updater/updater_internal.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven::updater {
namespace {

// The new program answers --version with its version and nothing else, before it opens any
// window. One that cannot start here (a library missing: the loader ends it with 127) or that
// is another version keeps the old program in place.
platform::Outcome answers_version(const std::filesystem::path& program, const std::string& version,
                                  std::chrono::milliseconds deadline) {
    const auto ran = platform::run_bounded({path_utf8(program), "--version"}, deadline);
    if (!ran) return platform::Outcome::failed("она не запустилась");
    if (ran->status != 0)
        return platform::Outcome::failed("она завершилась с кодом " + std::to_string(ran->status));
    std::string said = ran->output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (said != version)
        return platform::Outcome::failed("она назвала себя " + log_summary(said, 64) + ", а не " +
                                         version);
    return platform::Outcome::done();
}

}  // namespace

Json Updater::replace_program(const Pending& update, Installer program) {
    // Written beside the running program and renamed over it only once it has been seen to run:
    // the program file is the old one or the whole new one that starts, at every moment.
    if (config_.program_file.empty())
        throw CommandError("cannot replace the program: its own path is unknown");
    log_line("[Updater] replacing " + config_.program_file.string());
    std::string does_not_run;
    const auto replaced = platform::replace_program_file(
        config_.program_file, program.bytes, [&](const std::filesystem::path& written) {
            auto runs = config_.try_program ? config_.try_program(written, update.version)
                                            : answers_version(written, update.version,
                                                              config_.program_check_deadline);
            if (!runs.ok()) {
                does_not_run = runs.error();
                log_line("[Updater] the new program does not run: " + runs.error() +
                         "; the old one stays");
            }
            return runs;
        });
    if (!does_not_run.empty()) {
        throw CommandError("новая версия " + update.version + " не запускается на этой системе (" +
                           does_not_run + "), лаунчер остался прежним (" + config_.current_version +
                           ")");
    }
    if (!replaced.ok()) throw CommandError("cannot replace the program: " + replaced.error());
    return start_new_program();
}

Json Updater::start_new_program() {
    InstallerLaunch launch{InstallerKind::Program,
                           config_.program_file,
                           config_.program_file,
                           {},
                           config_.program_args};
    log_line("[Updater] starting the new " + launch.program.string());
    if (const auto started = run(launch); !started.ok()) {
        log_line("[Updater] the new program did not start: " + started.error());
        throw CommandError("the new program was installed but did not start: " + started.error());
    }
    if (config_.after_start) config_.after_start();
    return nullptr;
}

}  // namespace orven::updater
