// The update facility as the shell offers it: the program's own settings and the page's calls.

#include "shell/updater_facility.hpp"

#include "platform/installer.hpp"
#include "platform/paths.hpp"
#include "shell/app_config.hpp"
#include "updater/package_helper.hpp"
#include "util/deploy.hpp"
#include "util/json.hpp"

#ifndef ORVEN_UPDATE_PUBKEY
#define ORVEN_UPDATE_PUBKEY ""
#endif

namespace orven::updater {

UpdaterConfig program_updater_config(std::vector<std::string> program_args) {
    UpdaterConfig config;
    if (std::string endpoint = deploy_string("UPDATE_ENDPOINT"); !endpoint.empty())
        config.endpoints.push_back(std::move(endpoint));
    config.pubkey = ORVEN_UPDATE_PUBKEY;
    const AppConfig& app = app_config();
    config.current_version = app.version;
    const Json& settings = app.updater;
    config.dangerous_insecure_transport =
        settings.value("dangerousInsecureTransportProtocol", false);
    if (const auto windows = settings.find("windows");
        windows != settings.end() && windows->is_object()) {
        config.install_mode = windows->value("installMode", config.install_mode);
        if (const auto args = windows->find("installerArgs"); args != windows->end())
            config.installer_args = json_string_list(*args);
    }
    config.program_args = std::move(program_args);
    config.program_file = platform::executable_path().value_or(std::filesystem::path());
    config.install_kind = program_install_kind();
    config.download_page = deploy_string("DOWNLOAD_PAGE_URL");
    if (config.install_kind == InstallKind::DebianPackage) {
        // Only what root alone could have put there is asked to act as root.
        config.pkexec =
            platform::find_root_owned_program("pkexec").value_or(std::filesystem::path());
        config.package_helper =
            platform::root_owned_program(kPackageHelper).value_or(std::filesystem::path());
    }
    // Through the main loop like every other exit, so no write in progress is cut in half.
    // The loop ends before this call's answer reaches the page, so the page never asks for a
    // restart while the installer replaces the program.
    config.after_start = [] { request_exit(0); };
    return config;
}

namespace {

std::uint32_t rid_arg(const FacilityCall& call, const char* key) {
    const auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (it == call.args.end()) {
        throw CommandError(std::string("invalid args `") + key + "` for command `" + call.name +
                           "`: command " + call.name + " missing required key " + key);
    }
    try {
        return read_u32(*it);
    } catch (const JsonReadError& e) {
        throw CommandError(std::string("invalid args `") + key + "` for command `" + call.name +
                           "`: " + e.what());
    }
}

Headers headers_arg(const FacilityCall& call) {
    const auto it = call.args.is_object() ? call.args.find("headers") : call.args.end();
    return it == call.args.end() ? Headers{} : read_headers(*it);
}

}  // namespace

std::vector<Facility> updater_facility_rows(std::shared_ptr<Updater> u) {
    return {
        {"plugin:updater|check", Mode::Async, [u](const FacilityCall&) { return u->check(); }},
        {"plugin:updater|download", Mode::Async,
         [u](const FacilityCall& c) {
             return Json(u->download(rid_arg(c, "rid"), c.channel("onEvent"), headers_arg(c)));
         }},
        {"plugin:updater|install", Mode::Async,
         [u](const FacilityCall& c) {
             return u->install(rid_arg(c, "updateRid"), rid_arg(c, "bytesRid"));
         }},
        {"plugin:updater|download_and_install", Mode::Async,
         [u](const FacilityCall& c) {
             return u->download_and_install(rid_arg(c, "rid"), c.channel("onEvent"),
                                            headers_arg(c));
         }},
        {"plugin:resources|close", Mode::Sync,
         [u](const FacilityCall& c) {
             u->close(rid_arg(c, "rid"));
             return Json(nullptr);
         }},
    };
}

}  // namespace orven::updater

namespace orven {

std::vector<Facility> updater_facilities() {
    // The program's own updater, made when the table is first built (after the shell has
    // recorded the program's arguments).
    auto args = program_arguments();
    if (!args.empty()) args.erase(args.begin());
    auto updater =
        std::make_shared<updater::Updater>(updater::program_updater_config(std::move(args)));
    updater->remove_old_update_folders();
    return updater::updater_facility_rows(std::move(updater));
}

}  // namespace orven
