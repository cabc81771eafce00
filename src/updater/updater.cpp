// What every road shares: the page's handles, the download and its signature check, the road
// by install kind, and the folders earlier updates left.

#include "updater/updater.hpp"

#include <system_error>
#include <variant>

#include "platform/installer.hpp"
#include "platform/process.hpp"
#include "updater/updater_internal.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven::updater {

namespace {

// The system's own start: the shell for an installer, a plain start for the new program.
platform::Outcome start_with_platform(const InstallerLaunch& launch) {
    // Every kind but Program (NSIS, MSI or a package) goes through the shell with the joined
    // parameter text; only Program is spawned detached, with the argument vector.
    if (launch.kind != InstallerKind::Program)
        return platform::shell_open_program(launch.program, launch.parameters);
    // If the current folder cannot be read, ec takes the error and cwd is an empty path, which is
    // passed on as it is instead of failing the start.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return platform::spawn_detached(launch.program, launch.arguments, cwd);
}

// For "Progress" with {"chunkLength": 4096} the message is
// {"event":"Progress","data":{"chunkLength":4096}}; a null data, as "Finished" sends, leaves the
// "data" key out.
Json event(std::string_view name, Json data) {
    Json message = {{"event", name}};
    if (!data.is_null()) message["data"] = std::move(data);
    return message;
}

// For rid 7 the text is "resource id 7 is invalid"; it serves unknown, closed and wrong-kind
// handles alike.
std::string describe_rid(std::uint32_t rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

}  // namespace

namespace detail {

// A blank goes in front of a word only once out has text, so leading empty words add nothing: {"",
// "/S", "/UPDATE"} gives "/S /UPDATE".
std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace detail

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

// A configured runner replaces the system's start entirely; start_with_platform is used only when
// run_installer is empty.
platform::Outcome Updater::run(const InstallerLaunch& launch) const {
    return config_.run_installer ? config_.run_installer(launch) : start_with_platform(launch);
}
Updater::~Updater() = default;

// Hands back a copy of the shared pointer, so a resource in use stays alive even if its handle is
// closed meanwhile; an unknown rid gives null.
std::shared_ptr<Updater::Resource> Updater::find(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : it->second;
}

// Handles count up from 1 under the lock, so two concurrent adds never get the same number.
std::uint32_t Updater::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

void Updater::close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    // erase returns 0 both for a handle never issued and for one already closed, and either one
    // throws instead of passing silently.
    if (resources_.erase(rid) == 0) throw CommandError(describe_rid(rid));
}

std::string Updater::fetch_verified(const Pending& update, const EventSink& on_event,
                                    const Headers& headers) const {
    // A refused update stops here with its own reason, before the key check and before any network
    // use.
    if (!update.refusal.empty()) throw CommandError(update.refusal);
    // Without a key nothing could ever verify: say so before fetching anything.
    if (config_.pubkey.empty())
        throw CommandError("no update public key was built into this program");
    // The first piece sets it, so "Started" is sent only once, with the Content-Length or null;
    // every piece, the first included, is then followed by a "Progress" giving its size.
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
    // http_get has already thrown for transport failures, stalls and oversized bodies; here any
    // status outside 200–299, such as 404, fails as "404 Not Found" and no "Finished" is sent.
    if (answer.status < 200 || answer.status > 299)
        throw CommandError("Download request failed with status: " + status_text(answer.status));
    // Sent before verification, so the page can see "Finished" and still get a signature or
    // version error afterwards.
    on_event(event("Finished", nullptr));
    // The bytes must verify against the built-in key and their trusted comment must name
    // update.version; if either check fails it throws, and no bytes are returned.
    check_signed_version(verify_minisign(answer.body, update.signature, config_.pubkey),
                         update.version);
    log_line("[Updater] installer signature verified (" + std::to_string(answer.body.size()) +
             " bytes)");
    return std::move(answer.body);
}

std::uint32_t Updater::download(std::uint32_t update_rid, const EventSink& on_event,
                                const Headers& headers) {
    const auto resource = find(update_rid);
    // A handle that holds downloaded bytes in place of a pending update is refused just like an
    // unknown one.
    const auto* update = resource ? std::get_if<Pending>(&resource->value) : nullptr;
    if (update == nullptr) throw CommandError(describe_rid(update_rid));
    // The update handle stays open; the verified bytes get a new handle of their own, the one
    // install expects as bytes_rid.
    return add(std::make_shared<Resource>(Resource{fetch_verified(*update, on_event, headers)}));
}

Json Updater::install(std::uint32_t update_rid, std::uint32_t bytes_rid) {
    const auto update = find(update_rid);
    if (!update || !std::holds_alternative<Pending>(update->value))
        throw CommandError(describe_rid(update_rid));
    const auto bytes = find(bytes_rid);
    const auto* data = bytes ? std::get_if<std::string>(&bytes->value) : nullptr;
    if (data == nullptr) throw CommandError(describe_rid(bytes_rid));
    // The format is worked out again from the stored bytes, with the same size cap and target as
    // the download.
    return start(std::get<Pending>(update->value),
                 identify_installer(*data, config_.max_download, config_.target));
}

Json Updater::download_and_install(std::uint32_t update_rid, const EventSink& on_event,
                                   const Headers& headers) {
    const auto resource = find(update_rid);
    const auto* update = resource ? std::get_if<Pending>(&resource->value) : nullptr;
    if (update == nullptr) throw CommandError(describe_rid(update_rid));
    // Runs the same checks as download and then install, but the verified bytes go straight to
    // start and never get a handle.
    return start(*update, identify_installer(fetch_verified(*update, on_event, headers),
                                             config_.max_download, config_.target));
}

namespace {

// A folder make_private_dir made for an update: the prefix and 16 hexadecimal digits.
bool is_update_folder(const std::string& name) {
    // The prefix has 13 characters, so a match is exactly 29 long and ends in lowercase hex only;
    // a name with uppercase digits is not taken.
    if (name.size() != detail::kUpdateFolderPrefix.size() + 16 ||
        !name.starts_with(detail::kUpdateFolderPrefix))
        return false;
    return name.find_first_not_of("0123456789abcdef", detail::kUpdateFolderPrefix.size()) ==
           std::string::npos;
}

}  // namespace

std::filesystem::path Updater::temp_root(std::error_code& ec) const {
    // Only the system lookup writes ec; with a configured root ec is left untouched, so callers
    // pass in a fresh one.
    return config_.temp_root.empty() ? std::filesystem::temp_directory_path(ec) : config_.temp_root;
}

std::filesystem::path Updater::make_update_folder() const {
    std::error_code ec;
    const auto root = temp_root(ec);
    // A failed temporary-folder lookup and a failed creation end in the same error.
    const auto dir =
        ec ? std::nullopt
           : platform::make_private_dir(root, std::string(detail::kUpdateFolderPrefix));
    if (!dir) throw CommandError("failed to create temporary directory");
    return *dir;
}

void Updater::remove_old_update_folders() const {
    std::error_code ec;
    const auto root = temp_root(ec);
    // Without a temporary folder there is nothing to clean, and the start goes on quietly.
    if (ec) return;
    std::vector<std::filesystem::path> old;
    // Paths are gathered first and removed only after the loop, so the folder is not changed while
    // it is being iterated; an iteration error ends the loop early.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        std::error_code kind;
        // is_directory follows links, so the symlink test keeps a linked folder out even when its
        // name matches.
        if (entry.is_directory(kind) && !entry.is_symlink(kind) &&
            is_update_folder(path_utf8(entry.path().filename()))) {
            old.push_back(entry.path());
        }
    }
    for (const auto& dir : old) {
        // A failure is logged with its message instead of stopping, so every folder that was
        // gathered is still tried.
        std::filesystem::remove_all(dir, ec);
        log_line("[Updater] removed the old update folder " + path_utf8(dir) +
                 (ec ? " in part: " + ec.message() : std::string()));
    }
}

Json Updater::start(const Pending& update, Installer installer) {
    // A DebianPackage copy takes only a .deb, which goes to install_package. Any other install
    // kind refuses a .deb. A Program goes to replace_program, and the rest (NSIS or MSI) go to
    // start_installer.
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
    if (installer.kind == InstallerKind::Program)
        return replace_program(update, std::move(installer));
    return start_installer(std::move(installer));
}

}  // namespace orven::updater
