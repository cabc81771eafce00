#pragma once
// Self-update: asks the update endpoint for a newer release, downloads its installer, checks
// the installer's minisign signature against the compiled-in public key and starts it. On
// Linux the update is the program file itself, put in place of the running one.
// Plain C++ over the platform's HTTP layer, libgcrypt and zlib, the same on both systems; the
// window only forwards the page's calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"
#include "util/json.hpp"
#include "util/version.hpp"

namespace orven::updater {

// ---- Semantic versions -------------------------------------------------------------------

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers; empty: a release
    std::vector<std::string> build;  // build metadata identifiers
};

// Strict "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; the error says what is wrong.
SemVer parse_semver(std::string_view text);
// <0, 0, >0. A pre-release ranks below its release; build metadata only breaks a tie.
int compare_semver(const SemVer& a, const SemVer& b);
// The version written out again from what was read ("1.0.4", "1.0.4-beta.1+build").
std::string semver_text(const SemVer& version);

// ---- minisign ----------------------------------------------------------------------------

// Verifies `data` against a minisign signature file and public-key file, both given as the
// Base64 text the manifest and the build carry, and answers the verified trusted comment.
// Throws CommandError with the fixed texts.
std::string verify_minisign(std::string_view data, std::string_view signature_base64,
                            std::string_view pubkey_base64);

// A verified trusted comment must name the offered version: "version:<semver>" among its
// fields, separated by blanks or tabs. A comment without such a field is refused.
void check_signed_version(std::string_view trusted_comment, std::string_view offered);

// The strict text a manifest's `pub_date` must have (RFC 3339 date and time); nothing when it
// is one, else the parser's message.
std::optional<std::string> rfc3339_error(std::string_view text);

// ---- What the update is built for ----------------------------------------------------------

// "windows" or "linux": the endpoint's {{target}}, the platform key's first half and the
// kinds of update accepted.
#ifdef _WIN32
inline constexpr std::string_view kBuildTarget = "windows";
#else
inline constexpr std::string_view kBuildTarget = "linux";
#endif
inline constexpr std::string_view kArch = "x86_64";

// ---- How this copy was installed ----------------------------------------------------------

// What decides the update's road: whose file the program is.
enum class InstallKind {
    WindowsInstaller,  // the NSIS installer's copy: a newer installer replaces it
    DebianPackage,     // the Linux package: the package manager replaces it
    PerUser,           // a folder the player owns: the program file is replaced
    Other,             // anything else (an unknown record, a read-only image): its own channel
};

// The record packaging leaves beside the Linux program: "deb" for the Debian package, "user"
// for `cmake --install`. A program without one is a build folder's or a copy the player made
// into a folder of their own: per-user too.
inline constexpr std::string_view kInstallKindFile = "install-kind";

// Linux: the kind the record beside `program_file` names; a program on a read-only file
// system (an AppImage, a Flatpak) is Other whatever its record says.
InstallKind linux_install_kind(const std::filesystem::path& program_file);
// This program's kind (Windows: the installer's; Linux: read once from its record).
InstallKind program_install_kind();
// What plugin:app|bundle_type answers: "nsis", "deb", "user" or "other".
std::string_view install_kind_name(InstallKind kind);

// ---- The installer's bytes ---------------------------------------------------------------

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";

enum class InstallerKind {
    Nsis,
    Msi,
    Program,        // Linux: the program file itself (ELF)
    DebianPackage,  // Linux: a .deb for the package manager
};

struct Installer {
    InstallerKind kind;
    std::string bytes;  // the program or package itself (taken out of a zip archive)
};

// Tells the kind by the first bytes. For "windows": "MZ", the MSI signature, or a zip archive
// whose first ".exe" or ".msi" entry is taken, else "invalid updater binary format". For
// "linux": an ELF program or a Debian package.
Installer identify_installer(std::string bytes, std::uint64_t max_size,
                             std::string_view target = kBuildTarget);

// ---- HTTP --------------------------------------------------------------------------------

struct HttpResult {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // only a plain decimal header counts
    std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    std::string accept;
    Headers headers;             // extra request headers
    std::uint64_t max_body = 0;  // 0: no cap
    // Each non-empty piece of the body as it arrives, with the answer's Content-Length.
    std::function<void(std::string_view piece, const std::optional<std::uint64_t>& length)>
        on_piece;
    std::chrono::milliseconds timeout{0};      // one deadline for the whole exchange; 0: none
    std::chrono::milliseconds stall{0};        // nothing arriving for this long fails; 0: no limit
    std::string what = "the update download";  // what the size error calls the answer
};

// A GET over http or https (redirects followed, no other protocol). Throws CommandError
// for a transport failure, a stall, the deadline or an oversized body; any status is returned.
HttpResult http_get(const HttpRequest& request);

// "404 Not Found"; the code alone when it has no standard reason phrase.
std::string status_text(long status);

// ---- The facility ------------------------------------------------------------------------

struct InstallerLaunch {
    InstallerKind kind = InstallerKind::Nsis;
    std::filesystem::path file;          // the written installer (or package)
    std::filesystem::path program;       // what the system shell is asked to open
    std::string parameters;              // the parameter text, words joined by blanks
    std::vector<std::string> arguments;  // Program: the argument vector it is started with
};

// Starts the installer (or the new program) without waiting.
using InstallerRunner = std::function<platform::Outcome(const InstallerLaunch&)>;
// One channel message to the page ("Started", "Progress", "Finished").
using EventSink = std::function<void(const Json&)>;

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    bool dangerous_insecure_transport = true;
    std::string pubkey;  // Base64 of a minisign public-key file
    std::string current_version = std::string(app_version());
    std::string target = std::string(kBuildTarget);
    InstallKind install_kind =
        kBuildTarget == "windows" ? InstallKind::WindowsInstaller : InstallKind::PerUser;
    // Linux: the running program's file, replaced by the update (per-user) or started again
    // once the package manager has replaced it.
    std::filesystem::path program_file;
    // The Debian package's road: the system's privilege prompt and the package's own privileged
    // step, each a root-owned program (empty: none was found), and the file beside the log that
    // keeps what the package manager says (empty: this run's "launcher.package-manager.log").
    std::filesystem::path pkexec;
    std::filesystem::path package_helper;
    std::filesystem::path package_log;
    // The project's download page (deployment settings), named in what the player may run by
    // hand; empty: none is named.
    std::string download_page;
    std::string install_mode = "passive";
    std::vector<std::string> installer_args;
    std::vector<std::string> program_args;  // the running program's arguments, without its path
    std::uint64_t max_download = std::uint64_t{1} << 30;
    // A manifest is a few hundred bytes; a larger answer is refused as it comes.
    std::uint64_t max_manifest = std::uint64_t{1} << 20;
    // An endpoint that has not answered the check in this time is given up.
    std::chrono::milliseconds check_deadline{30'000};
    // A download from which nothing arrives for this long fails, and the page may offer it again.
    std::chrono::milliseconds download_stall{30'000};
    std::filesystem::path temp_root;  // empty: the system's temporary folder
    InstallerRunner run_installer;    // empty: the system's own start
    // Whether a written new program runs as the offered version, before it replaces the old one
    // (empty: it is started with --version and must answer the version within the deadline).
    std::function<platform::Outcome(const std::filesystem::path& program,
                                    const std::string& version)>
        try_program;
    std::chrono::milliseconds program_check_deadline{30'000};
    // Called once the installer (or the new program) started; the program ends here.
    std::function<void()> after_start;
};

// Name and value pairs ([["X-Name", "value"], ...]); a name or value that could split the
// request is refused.
Headers read_headers(const Json& value);

// The parameter text for an NSIS installer: the mode's arguments, "/UPDATE", "/ARGS", the
// program's arguments (quoted by the Windows command-line rules), the configured installer
// arguments (as configured).
std::string nsis_parameters(const UpdaterConfig& config);

class Updater {
  public:
    explicit Updater(UpdaterConfig config);
    ~Updater();

    // plugin:updater|check: the page's update metadata with a new handle, or null.
    Json check();
    // plugin:updater|download: the handle of the verified installer bytes.
    std::uint32_t download(std::uint32_t update_rid, const EventSink& on_event,
                           const Headers& headers = {});
    // plugin:updater|install: writes and starts the installer; null where the program lives on.
    Json install(std::uint32_t update_rid, std::uint32_t bytes_rid);
    // plugin:updater|download_and_install.
    Json download_and_install(std::uint32_t update_rid, const EventSink& on_event,
                              const Headers& headers = {});
    // plugin:resources|close.
    void close(std::uint32_t rid);
    // At the program's start: the folders earlier updates left in the temporary folder (an
    // installer runs from there and a package waits there for the privilege prompt, so they may
    // outlive the program that wrote them). One still in use keeps what is in use, for the next
    // start.
    void remove_old_update_folders() const;

  private:
    struct Pending;
    struct Resource;
    std::shared_ptr<Resource> find(std::uint32_t rid) const;
    std::uint32_t add(std::shared_ptr<Resource> resource);
    std::string fetch_verified(const Pending& update, const EventSink& on_event,
                               const Headers& headers) const;
    Json start(const Pending& update, Installer installer);
    Json start_installer(Installer installer);
    Json replace_program(const Pending& update, Installer program);
    Json install_package(const Pending& update, Installer package);
    Json start_new_program();
    std::string platform_key() const;
    std::optional<std::string> refusal(const Pending& update) const;
    std::filesystem::path temp_root(std::error_code& ec) const;
    // A new private folder for one update's file in the temporary folder.
    std::filesystem::path make_update_folder() const;
    platform::Outcome run(const InstallerLaunch& launch) const;

    UpdaterConfig config_;
    mutable std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

}  // namespace orven::updater
