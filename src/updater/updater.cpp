#include "updater/updater.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <variant>

#include "platform/command_line.hpp"
#include "platform/installer.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/host_port.hpp"
#include "util/log.hpp"

namespace orven::updater {

struct Updater::Pending {
    std::string version;
    std::string url;
    std::string signature;
    std::string refusal;  // why this copy cannot take the update: shown, and nothing is fetched
};

// The handles the page holds: a pending update or the verified bytes of its installer.
struct Updater::Resource {
    std::variant<Pending, std::string> value;
};

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string fill_endpoint(std::string url, std::string_view version, std::string_view target) {
    for (const auto& [name, value] : {std::pair{std::string_view("current_version"), version},
                                      {std::string_view("target"), target},
                                      {std::string_view("arch"), kArch}}) {
        replace_all(url, "{{" + std::string(name) + "}}", value);
        replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return url;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// An absolute URL; the error says why the text is not one. http and https need a host and a
// port that fits.
std::optional<std::string> url_error(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(std::uint8_t(url[0])) ||
        !std::all_of(url.begin(), url.begin() + colon, is_scheme_char))
        return "relative URL without a base";
    if (std::any_of(url.begin(), url.end(), [](char c) { return std::uint8_t(c) <= ' '; }))
        return "invalid character in URL";
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = char(std::tolower(std::uint8_t(c)));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return "empty host";
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const auto parts = split_host_port(authority);
    if (!parts)
        return authority.find(']') == std::string_view::npos ? "invalid IPv6 address"
                                                             : "invalid port number";
    const std::string_view port = parts->port.value_or("");
    if (parts->host.empty() && !parts->bracketed) return "empty host";
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        (!port.empty() && std::stoul(std::string(port)) > 65535))
        return "invalid port number";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> rfc3339_error(std::string_view s) {
    std::size_t at = 0;
    int fields[6] = {};
    const std::pair<std::size_t, char> layout[] = {{4, '-'}, {2, '-'}, {2, 'T'},
                                                   {2, ':'}, {2, ':'}, {2, 0}};
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t i = 0; i < layout[f].first; ++i, ++at) {
            if (at >= s.size()) return "premature end of input";
            if (s[at] < '0' || s[at] > '9') return "input contains invalid characters";
            fields[f] = fields[f] * 10 + (s[at] - '0');
        }
        if (const char sep = layout[f].second; sep != 0) {
            if (at >= s.size()) return "premature end of input";
            const bool ok =
                sep == 'T' ? (s[at] == 'T' || s[at] == 't' || s[at] == ' ') : s[at] == sep;
            if (!ok) return "input contains invalid characters";
            ++at;
        }
    }
    if (at < s.size() && s[at] == '.') {
        const std::size_t digits = s.find_first_not_of("0123456789", ++at);
        if (digits == at)
            return at >= s.size() ? "premature end of input" : "input contains invalid characters";
        at = digits == std::string_view::npos ? s.size() : digits;
    }
    if (at >= s.size()) return "premature end of input";
    int offset_hour = 0, offset_minute = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        if (s.size() - at < 6) return "premature end of input";
        // Exactly two digits, a colon and two digits.
        const std::string_view o = s.substr(at + 1, 5);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!digit(o[0]) || !digit(o[1]) || o[2] != ':' || !digit(o[3]) || !digit(o[4]))
            return "input contains invalid characters";
        offset_hour = (o[0] - '0') * 10 + (o[1] - '0');
        offset_minute = (o[3] - '0') * 10 + (o[4] - '0');
        at += 6;
    } else {
        return "input contains invalid characters";
    }
    if (at != s.size()) return "trailing input";
    const int year = fields[0], month = fields[1], day = fields[2];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || fields[3] > 23 ||
        fields[4] > 59 || fields[5] > 60 || offset_hour > 23 || offset_minute > 59) {
        return "input is out of range";
    }
    return std::nullopt;
}

namespace {

// The system's own start: the shell for an installer, a plain start for the new program.
platform::Outcome start_with_platform(const InstallerLaunch& launch) {
    if (launch.kind != InstallerKind::Program)
        return platform::shell_open_program(launch.program, launch.parameters);
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return platform::spawn_detached(launch.program, launch.arguments, cwd);
}

[[noreturn]] void not_set(std::string_view field) {
    throw CommandError("the `" + std::string(field) +
                       "` field was not set on the updater response");
}

// A string member; absent or null gives nothing.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        throw CommandError("invalid value for `" + std::string(key) +
                           "`: expected a string, found " + describe_unexpected(*it));
    }
    return it->get<std::string>();
}

std::string required_text(const Json& object, std::string_view key) {
    auto value = optional_text(object, key);
    if (!value) not_set(key);
    return *value;
}

// The installer's address and signature of one manifest level (top level or platform entry).
void read_download(const Json& object, std::string& url, std::string& signature) {
    url = required_text(object, "url");
    signature = required_text(object, "signature");
    if (const auto why = url_error(url)) throw CommandError("invalid value for `url`: " + *why);
}

Json event(std::string_view name, Json data) {
    Json message = {{"event", name}};
    if (!data.is_null()) message["data"] = std::move(data);
    return message;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

std::string describe_rid(std::uint32_t rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

// The first manifest an endpoint gives; nothing when one answers 204 (no update).
std::optional<Json> fetch_manifest(const UpdaterConfig& config) {
    // Why no endpoint gave a manifest, when it says more than that none did.
    std::optional<std::string> transport_error;
    for (const auto& endpoint : config.endpoints) {
        const std::string url = fill_endpoint(endpoint, config.current_version, config.target);
        if (const auto why = url_error(url)) {
            log_line("[Updater] invalid update endpoint " + url + ": " + *why);
            continue;
        }
        HttpRequest request;
        request.url = url;
        request.accept = "application/json";
        request.max_body = config.max_manifest;
        request.timeout = config.check_deadline;
        request.what = "the update manifest";
        HttpResult answer;
        try {
            answer = http_get(request);
        } catch (const CommandError& e) {
            log_line(std::string("[Updater] ") + e.what());
            transport_error = e.what();
            continue;
        }
        if (answer.status == 204) {
            log_line("[Updater] no update (" + url + ")");
            return std::nullopt;
        }
        if (answer.status < 200 || answer.status > 299) {
            log_line("[Updater] update endpoint " + url + " answered " +
                     status_text(answer.status));
            continue;
        }
        Json parsed;
        try {
            parsed = parse_reply(answer.body);
        } catch (const JsonTooDeep& e) {
            transport_error = std::string("the update manifest is refused: ") + e.what();
            log_line("[Updater] update endpoint " + url + ": " + *transport_error);
            continue;
        } catch (const JsonReadError&) {
        }
        if (!parsed.is_object()) {
            log_line("[Updater] update endpoint " + url + " gave no release JSON object");
            continue;
        }
        return parsed;
    }
    throw CommandError(
        transport_error.value_or("Could not fetch a valid release JSON from the remote"));
}

}  // namespace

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
    return join(words);
}

Headers read_headers(const Json& value) {
    Headers out;
    if (value.is_null()) return out;
    const auto bad = [](std::string_view s, std::string_view refused) {
        return s.find_first_of(refused) != std::string_view::npos;
    };
    const char* const kInvalid = "invalid args `headers`: expected a list of name and value pairs";
    if (!value.is_array()) throw CommandError(kInvalid);
    for (const auto& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            throw CommandError(kInvalid);
        const std::string name = pair[0], text = pair[1];
        if (name.empty() || bad(name, ":\r\n \t") || bad(text, std::string_view("\r\n\0", 3)))
            throw CommandError("invalid header name or value: " + name);
        out.emplace_back(name, text);
    }
    return out;
}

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
    if (!std::getline(in, word)) return InstallKind::Other;
    if (word == "deb") return InstallKind::DebianPackage;
    if (word == "user") return InstallKind::PerUser;
    return InstallKind::Other;
}

InstallKind program_install_kind() {
#ifdef _WIN32
    return InstallKind::WindowsInstaller;
#else
    static const InstallKind kind =
        linux_install_kind(platform::executable_path().value_or(std::filesystem::path()));
    return kind;
#endif
}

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

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

std::string Updater::platform_key() const {
    std::string key = config_.target + "-" + std::string(kArch);
    // A package of its own: the program file alone would leave the package manager's records
    // behind.
    if (config_.install_kind == InstallKind::DebianPackage) key += "-deb";
    return key;
}

namespace {

// The package's file name as the release publishes it, for the player's own command.
std::string file_name_of(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    return name.empty() ? std::string("orven-launcher.deb") : std::string(name);
}

std::string by_hand(std::string_view url) {
    return "Чтобы обновить лаунчер, скачайте " + std::string(url) +
           " и выполните в терминале: sudo apt install ./" + file_name_of(url);
}

}  // namespace

std::optional<std::string> Updater::refusal(const Pending& update) const {
    switch (config_.install_kind) {
        case InstallKind::WindowsInstaller:
            return std::nullopt;
        case InstallKind::PerUser: {
            const auto replaceable =
                config_.program_file.empty()
                    ? platform::Outcome::failed("the program's own path is unknown")
                    : platform::program_file_replaceable(config_.program_file);
            if (replaceable.ok()) return std::nullopt;
            log_line("[Updater] the update cannot be applied here: " + replaceable.error());
            return "Обновление нельзя установить: у этого пользователя нет права записи в папку " +
                   path_utf8(config_.program_file.parent_path()) +
                   ", где лежит лаунчер. Запустите лаунчер от имени владельца этой папки или "
                   "установите новую версию заново.";
        }
        case InstallKind::DebianPackage:
            if (!config_.pkexec.empty()) return std::nullopt;
            log_line("[Updater] no pkexec on PATH: the package cannot be installed from here");
            return "Обновление ставится с правами администратора, а программы pkexec, которая их "
                   "запрашивает, в системе нет. " +
                   by_hand(update.url);
        case InstallKind::Other:
            break;
    }
    log_line("[Updater] this copy is updated by the channel it was installed from");
    return std::string(
        "Эту копию лаунчера обновляет то, через что она установлена (пакет, Flatpak или "
        "AppImage): обновите её там.");
}

platform::Outcome Updater::run(const InstallerLaunch& launch) const {
    return config_.run_installer ? config_.run_installer(launch) : start_with_platform(launch);
}
Updater::~Updater() = default;

std::shared_ptr<Updater::Resource> Updater::find(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : it->second;
}

std::uint32_t Updater::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

void Updater::close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    if (resources_.erase(rid) == 0) throw CommandError(describe_rid(rid));
}

Json Updater::check() {
    if (!config_.dangerous_insecure_transport) {
        for (const auto& endpoint : config_.endpoints) {
            if (!endpoint.starts_with("https://")) {
                throw CommandError(
                    "The configured updater endpoint must use a secure protocol like `https`.");
            }
        }
    }
    const std::optional<Json> manifest = fetch_manifest(config_);
    if (!manifest) return nullptr;

    const Json& m = *manifest;
    const auto version_text = optional_text(m, m.contains("version") ? "version" : "name");
    if (!version_text) not_set("version");
    SemVer offered;
    try {
        offered = parse_semver(*version_text);
    } catch (const CommandError& e) {
        throw CommandError(std::string("invalid value for `version`: ") + e.what());
    }
    const auto notes = optional_text(m, "notes");
    const auto pub_date = optional_text(m, "pub_date");
    const auto platforms = m.find("platforms");
    const bool has_platforms = platforms != m.end() && !platforms->is_null();
    Pending pending{*version_text, {}, {}, {}};
    if (!has_platforms) read_download(m, pending.url, pending.signature);
    if (pub_date) {
        if (const auto why = rfc3339_error(*pub_date))
            throw CommandError("invalid value for `pub_date`: " + *why);
    }

    if (compare_semver(offered, parse_semver(config_.current_version)) <= 0) {
        log_line("[Updater] " + log_summary(*version_text) + " is not newer than " +
                 config_.current_version);
        return nullptr;
    }
    const std::string key = platform_key();
    if (has_platforms) {
        if (!platforms->is_object() || !platforms->contains(key) ||
            !platforms->at(key).is_object()) {
            log_line("[Updater] " + log_summary(*version_text) + " offers nothing for " + key);
            throw CommandError("the platform `" + key +
                               "` was not found on the response `platforms` object");
        }
        read_download(platforms->at(key), pending.url, pending.signature);
    } else if (config_.install_kind == InstallKind::DebianPackage) {
        // A manifest of one file offers a program, never a package.
        log_line("[Updater] " + log_summary(*version_text) + " offers nothing for " + key);
        return nullptr;
    }
    if (auto why = refusal(pending)) pending.refusal = std::move(*why);

    const std::uint32_t rid = add(std::make_shared<Resource>(Resource{pending}));
    log_line("[Updater] update " + log_summary(pending.version) + " available");
    Json answer = {
        {"rid", rid}, {"currentVersion", config_.current_version}, {"version", pending.version}};
    if (pub_date) answer["date"] = *pub_date;
    if (notes) answer["body"] = *notes;
    if (!pending.refusal.empty()) answer["blocked"] = pending.refusal;
    answer["rawJson"] = m;
    return answer;
}

std::string Updater::fetch_verified(const Pending& update, const EventSink& on_event,
                                    const Headers& headers) const {
    if (!update.refusal.empty()) throw CommandError(update.refusal);
    // Without a key nothing could ever verify: say so before fetching anything.
    if (config_.pubkey.empty())
        throw CommandError("no update public key was built into this program");
    bool started = false;
    HttpRequest request{update.url, "application/octet-stream", headers, config_.max_download, {}};
    request.stall = config_.download_stall;
    request.on_piece = [&](std::string_view piece, const std::optional<std::uint64_t>& length) {
        if (!started) {
            started = true;
            on_event(event("Started", {{"contentLength", json_or_null(length)}}));
        }
        on_event(event("Progress", {{"chunkLength", piece.size()}}));
    };
    log_line("[Updater] downloading " + log_summary(update.url));
    HttpResult answer = http_get(request);
    if (answer.status < 200 || answer.status > 299)
        throw CommandError("Download request failed with status: " + status_text(answer.status));
    on_event(event("Finished", nullptr));
    check_signed_version(verify_minisign(answer.body, update.signature, config_.pubkey),
                         update.version);
    log_line("[Updater] installer signature verified (" + std::to_string(answer.body.size()) +
             " bytes)");
    return std::move(answer.body);
}

std::uint32_t Updater::download(std::uint32_t update_rid, const EventSink& on_event,
                                const Headers& headers) {
    const auto resource = find(update_rid);
    const auto* update = resource ? std::get_if<Pending>(&resource->value) : nullptr;
    if (update == nullptr) throw CommandError(describe_rid(update_rid));
    return add(std::make_shared<Resource>(Resource{fetch_verified(*update, on_event, headers)}));
}

Json Updater::install(std::uint32_t update_rid, std::uint32_t bytes_rid) {
    const auto update = find(update_rid);
    if (!update || !std::holds_alternative<Pending>(update->value))
        throw CommandError(describe_rid(update_rid));
    const auto bytes = find(bytes_rid);
    const auto* data = bytes ? std::get_if<std::string>(&bytes->value) : nullptr;
    if (data == nullptr) throw CommandError(describe_rid(bytes_rid));
    return start(std::get<Pending>(update->value),
                 identify_installer(*data, config_.max_download, config_.target));
}

Json Updater::download_and_install(std::uint32_t update_rid, const EventSink& on_event,
                                   const Headers& headers) {
    const auto resource = find(update_rid);
    const auto* update = resource ? std::get_if<Pending>(&resource->value) : nullptr;
    if (update == nullptr) throw CommandError(describe_rid(update_rid));
    return start(*update, identify_installer(fetch_verified(*update, on_event, headers),
                                             config_.max_download, config_.target));
}

namespace {

constexpr std::string_view kUpdateFolderPrefix = "orven-update-";

// A folder make_private_dir made for an update: the prefix and 16 hexadecimal digits.
bool is_update_folder(const std::string& name) {
    if (name.size() != kUpdateFolderPrefix.size() + 16 || !name.starts_with(kUpdateFolderPrefix))
        return false;
    return name.find_first_not_of("0123456789abcdef", kUpdateFolderPrefix.size()) ==
           std::string::npos;
}

}  // namespace

std::filesystem::path Updater::temp_root(std::error_code& ec) const {
    return config_.temp_root.empty() ? std::filesystem::temp_directory_path(ec) : config_.temp_root;
}

void Updater::remove_old_update_folders() const {
    std::error_code ec;
    const auto root = temp_root(ec);
    if (ec) return;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        std::error_code kind;
        if (entry.is_directory(kind) && !entry.is_symlink(kind) &&
            is_update_folder(path_utf8(entry.path().filename()))) {
            old.push_back(entry.path());
        }
    }
    for (const auto& dir : old) {
        std::filesystem::remove_all(dir, ec);
        log_line("[Updater] removed the old update folder " + path_utf8(dir) +
                 (ec ? " in part: " + ec.message() : std::string()));
    }
}

Json Updater::start(const Pending& update, Installer installer) {
    if (config_.install_kind == InstallKind::DebianPackage) {
        if (installer.kind != InstallerKind::DebianPackage) {
            throw CommandError(std::string(kInvalidFormat) +
                               ": a package update must be a Debian package (.deb)");
        }
        return install_package(update, std::move(installer));
    }
    if (installer.kind == InstallerKind::DebianPackage) {
        throw CommandError(std::string(kInvalidFormat) +
                           ": a Linux update must be the program itself (an ELF file)");
    }
    if (installer.kind == InstallerKind::Program) return replace_program(std::move(installer));
    std::error_code ec;
    const auto root = temp_root(ec);
    const auto dir =
        ec ? std::nullopt : platform::make_private_dir(root, std::string(kUpdateFolderPrefix));
    if (!dir) throw CommandError("failed to create temporary directory");
    const bool msi = installer.kind == InstallerKind::Msi;
    InstallerLaunch launch;
    launch.kind = installer.kind;
    launch.file = *dir / (msi ? "orven-launcher-setup.msi" : "orven-launcher-setup.exe");
    // Held open for reading only until the installer has started: what starts is what was
    // checked, not a file put in its place meanwhile.
    auto held = platform::write_held_file(launch.file, installer.bytes);
    if (!held) {
        std::filesystem::remove_all(*dir, ec);
        throw CommandError("failed to write the installer " + launch.file.string());
    }
    if (msi) {
        launch.program = platform::msiexec_path();
        const std::string mode = config_.install_mode == "passive" ? "/passive"
                                 : config_.install_mode == "quiet" ? "/quiet"
                                                                   : "/qb";
        std::vector<std::string> words = {"/i", "\"" + launch.file.string() + "\"", mode,
                                          "/promptrestart", "AUTOLAUNCHAPP=True"};
        words.insert(words.end(), config_.program_args.begin(), config_.program_args.end());
        launch.parameters = join(words);
    } else {
        launch.program = launch.file;
        launch.parameters = nsis_parameters(config_);
    }
    log_line("[Updater] starting " + launch.program.string() + " " + launch.parameters);
    const auto started = run(launch);
    held.reset();
    if (!started.ok()) {
        log_line("[Updater] the installer did not start: " + started.error());
        std::filesystem::remove_all(*dir, ec);
        throw CommandError(started.error());
    }
    if (config_.after_start) config_.after_start();
    return nullptr;
}

Json Updater::replace_program(Installer program) {
    // Written beside the running program and renamed over it: the program file is either the
    // old one or the whole new one at every moment.
    if (config_.program_file.empty())
        throw CommandError("cannot replace the program: its own path is unknown");
    log_line("[Updater] replacing " + config_.program_file.string());
    if (const auto replaced = platform::replace_program_file(config_.program_file, program.bytes);
        !replaced.ok())
        throw CommandError("cannot replace the program: " + replaced.error());
    return start_new_program();
}

Json Updater::install_package(const Pending& update, Installer package) {
    std::error_code ec;
    const auto root = temp_root(ec);
    const auto dir =
        ec ? std::nullopt : platform::make_private_dir(root, std::string(kUpdateFolderPrefix));
    if (!dir) throw CommandError("failed to create temporary directory");
    // The package manager reads the file that was checked: held open until it is done.
    const auto file = *dir / ("orven-launcher_" + update.version + "_amd64.deb");
    auto held = platform::write_held_file(file, package.bytes);
    if (!held) {
        std::filesystem::remove_all(*dir, ec);
        throw CommandError("failed to write the package " + path_utf8(file));
    }
    const std::vector<std::string> argv = {path_utf8(config_.pkexec), path_utf8(config_.apt_get),
                                           "install", "-y", path_utf8(file)};
    log_line("[Updater] installing " + path_utf8(file) + " through " + argv[0] + " " + argv[1]);
    const auto result = platform::run_and_wait(argv);
    held.reset();
    std::filesystem::remove_all(*dir, ec);
    if (!result) {
        log_line("[Updater] " + argv[0] + " did not start");
        throw CommandError("pkexec не запустился, ничего не изменено. " + by_hand(update.url));
    }
    if (result->status != 0) log_line("[Updater] the package manager said:\n" + result->output);
    // pkexec's own codes: 126, the player dismissed the prompt; 127, not authorised.
    if (result->status == 126 || result->status == 127) {
        log_line("[Updater] " + argv[0] + " refused (" + std::to_string(result->status) + ")");
        throw CommandError("права администратора не получены, ничего не изменено. " +
                           by_hand(update.url));
    }
    if (result->status != 0) {
        throw CommandError("менеджер пакетов не установил обновление (код " +
                           std::to_string(result->status) + "). " + by_hand(update.url));
    }
    log_line("[Updater] the package manager installed " + log_summary(update.version));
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
