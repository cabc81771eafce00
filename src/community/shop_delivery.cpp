#include "community/shop_delivery.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "community/ftp_client.hpp"
#include "community/profile.hpp"
#include "core/settings.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"
#include "util/secret.hpp"

namespace orven {
namespace {

constexpr std::array<std::string_view, 3> kAccountKeys = {
    "ORVEN_SHOP_FTP_ADDRESS", "ORVEN_SHOP_FTP_USER", "ORVEN_SHOP_FTP_PASSWORD"};

std::optional<FtpAccount> account_from_environment() {
    std::array<const char*, 3> values{};
    for (std::size_t i = 0; i < kAccountKeys.size(); ++i) {
        values[i] = std::getenv(std::string(kAccountKeys[i]).c_str());
        if (values[i] == nullptr) return std::nullopt;
    }
    return FtpAccount{values[0], values[1], values[2]};
}

std::optional<FtpAccount> account_from_file() {
    const auto dir = settings_dir();
    if (!dir) return std::nullopt;
    const auto path = *dir / "ftp-account.json";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    const std::string shown = path_utf8(path);
    // The file holds a password: one that others can read is refused rather than used.
    if (!platform::file_private_to_owner(path)) {
        log_line("[FTP] Ignoring " + shown + ": it must be readable by its owner only");
        return std::nullopt;
    }
    const auto text = read_file(path);
    try {
        if (!text) throw JsonReadError("unreadable");
        FtpAccount account;
        read_record(parse_strict(*text), "struct FtpAccount", kAccountKeys,
                    [&](std::size_t i, const Json& v) {
                        std::string value = read_string(v);
                        (i == 0   ? account.address
                         : i == 1 ? account.user
                                  : account.password) = std::move(value);
                    });
        return account;
    } catch (const JsonReadError&) {
        // The reader's text could quote a value, and one of them is the password.
        log_line("[FTP] Ignoring " + shown + ": it is not a valid account file");
        return std::nullopt;
    }
}

// Launchers take turns through the lock on the server; within one, a second delivery for the
// same player waits here rather than polling that lock over the network.
std::mutex& player_lock(const std::string& steam_id) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> table;
    std::lock_guard lock(table_mutex);
    auto& slot = table[steam_id];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

std::string random_suffix() {
    std::array<std::uint8_t, 8> bytes{};
    if (const auto filled = platform::random_bytes(bytes); !filled.ok())
        throw std::runtime_error(filled.error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

// The names of one player's files on the server.
struct ProfilePaths {
    std::string file;  // /profiles/OrvenShop/<id>.json
    std::string name;  // <id>.json
    std::string lock;  // /profiles/OrvenShop/<id>.json.lock, a folder while a delivery runs
    explicit ProfilePaths(const std::string& steam_id)
        : file(std::string(SHOP_PROFILE_DIR) + "/" + steam_id + ".json"),
          name(steam_id + ".json"),
          lock(file + ".lock") {}
    std::string beside(const std::string& listed) const {
        return std::string(SHOP_PROFILE_DIR) + "/" + listed;
    }
};

bool is_hex_token(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "<id>.json.<16 hex digits>.<kind>": a temporary or aside copy that a delivery made.
bool is_our_copy(const std::string& listed, const std::string& name, std::string_view kind) {
    const std::size_t hex_at = name.size() + 1;
    return listed.size() == hex_at + 16 + 1 + kind.size() && listed.starts_with(name) &&
           listed[name.size()] == '.' && listed[hex_at + 16] == '.' && listed.ends_with(kind) &&
           is_hex_token(std::string_view(listed).substr(hex_at, 16));
}

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The copies this launcher put beside profiles, one small file each in its state folder. Only
// these are ours to remove, and only one of these may mend a profile cut to nothing, which
// every copy would fit. A copy is recorded before it is written and forgotten once it is gone.
class CopyRecords {
  public:
    explicit CopyRecords(std::string server) : server_(std::move(server)) {
        if (const auto state = platform::local_state_dir()) {
            folder_ = *state / "OrvenLauncher" / "shop-copies";
        }
    }

    bool has(const std::string& copy) const {
        std::error_code ec;
        return folder_ && std::filesystem::is_regular_file(*folder_ / base_name(copy), ec);
    }

    void add(const std::string& copy) {
        std::error_code ec;
        if (folder_) std::filesystem::create_directories(*folder_, ec);
        if (folder_ && write_file(*folder_ / base_name(copy), server_ + " " + copy + "\n")) return;
        log_line("[FTP] Could not record " + copy + " in the launcher's state folder");
    }

    void drop(const std::string& copy) {
        std::error_code ec;
        if (folder_) std::filesystem::remove(*folder_ / base_name(copy), ec);
    }

    // A delivery that stopped between recording a copy and writing it leaves a record of a copy
    // this server does not show.
    void forget_missing(const std::string& name, const std::vector<std::string>& listed) {
        if (!folder_) return;
        std::error_code ec;
        std::vector<std::filesystem::path> missing;
        for (const auto& entry : std::filesystem::directory_iterator(*folder_, ec)) {
            const std::string record = entry.path().filename().string();
            if (!record.starts_with(name + ".") ||
                std::find(listed.begin(), listed.end(), record) != listed.end()) {
                continue;
            }
            const auto text = read_file(entry.path());
            if (text && text->starts_with(server_ + " ")) missing.push_back(entry.path());
        }
        for (const auto& path : missing) std::filesystem::remove(path, ec);
    }

  private:
    std::optional<std::filesystem::path> folder_;
    std::string server_;
};

// Removes a copy of ours once nothing needs it; false, with a log line, when it stays.
bool remove_copy(FtpClient& ftp, CopyRecords& records, const std::string& copy) {
    if (ftp.usable() && ftp.try_delete(copy)) {
        records.drop(copy);
        return true;
    }
    log_line("[FTP] Could not remove " + copy);
    return false;
}

// "<16 hex digits>.free": a lock whose holder could not remove its token (a server that
// refuses DELE) and marked it released instead.
bool is_free_mark(const std::string& name) {
    return name.size() == 21 && name.ends_with(".free") && is_hex_token(name.substr(0, 16));
}

// Deliveries for one player take turns across launchers: MKD of the lock folder succeeds for
// one of them only, on every server. The holder leaves a token file in it; a waiter that sees
// the same token for longer than any delivery takes removes it as stale (a launcher that died
// or lost its connection). Only the one whose DELE of the stale token succeeds removes the
// folder, so two waiters cannot both break in. Where the server refuses DELE, the token is
// renamed instead: the holder renames its own to a free mark as it leaves, and the next one
// renames that, or a stale token, to its own, which again one of them only can do.
class ServerLock {
  public:
    ServerLock(FtpClient& ftp, std::string folder, std::chrono::milliseconds timeout)
        : ftp_(ftp),
          folder_(std::move(folder)),
          token_(folder_ + "/" + random_suffix()),
          stale_after_(4 * timeout),
          give_up_after_(6 * timeout) {}

    // Throws FtpError when the lock stays with another delivery. A server that refuses the
    // MKD while showing no lock cannot lock at all; the delivery then goes on without, as it
    // does past a stale lock that the server lets nobody remove or take over.
    void acquire() {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::string seen;
        auto seen_since = start;
        int refused_without_lock = 0;
        for (;;) {
            const FtpReply made = ftp_.command("MKD", folder_);
            if (made.code == 257) {
                held_ = true;
                try {
                    ftp_.store(token_, "");
                    token_stored_ = true;
                } catch (const FtpRefusal& e) {
                    // An empty lock still keeps others out; it only ages without a name.
                    log_line("[FTP] The lock " + folder_ + " holds no token: " + e.what());
                }
                return;
            }
            if (ftp_.command("CWD", folder_).code != 250) {
                // Released meanwhile, or the server will not make folders here.
                if (++refused_without_lock >= 3) {
                    log_line("[FTP] Going on without a lock: MKD " + folder_ +
                             " refused: " + made.summary());
                    return;
                }
                continue;
            }
            std::vector<std::string> names;
            try {
                names = ftp_.list_names(folder_);
            } catch (const FtpRefusal&) {
                // Released between the CWD and the listing: another turn at the MKD.
                if (ftp_.command("CWD", folder_).code != 250) continue;
                throw;
            }
            if (names.size() == 1 && is_free_mark(names.front())) {
                if (take_over(names.front())) return;
                continue;  // another delivery took it first
            }
            std::string tokens;
            for (const auto& name : names) tokens += name + "/";
            const auto now = Clock::now();
            if (tokens != seen) {
                seen = tokens;
                seen_since = now;
            } else if (now - seen_since >= stale_after_) {
                if (break_stale(names)) return;
                seen.clear();
                seen_since = Clock::now();
                continue;
            }
            if (now - start >= give_up_after_) {
                throw FtpError("another delivery for this player holds " + folder_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Before the profile is replaced: a holder so slow that others took it for stale stops.
    void confirm() {
        if (!held_) return;
        if (!token_stored_) {
            if (ftp_.command("CWD", folder_).code == 250) return;
        } else {
            if (ftp_.command("MDTM", token_).code == 213) return;
            // Not every server knows MDTM (502): the folder's listing tells as well.
            std::vector<std::string> names;
            try {
                names = ftp_.list_names(folder_);
            } catch (const FtpRefusal&) {
            }
            if (std::find(names.begin(), names.end(), base_name(token_)) != names.end()) return;
        }
        held_ = false;
        throw FtpError("the lock " + folder_ + " was taken over meanwhile");
    }

    bool held() const { return held_; }

    void release(FtpClient& ftp) noexcept {
        if (!held_) return;
        held_ = false;
        try {
            if (ftp.try_delete(token_) || !token_stored_) {
                if (ftp.command("RMD", folder_).code == 250) return;
            } else if (ftp.usable() && renamed(ftp, token_, token_ + ".free")) {
                log_line("[FTP] The server keeps the lock's token: " + token_ +
                         ".free marks it released");
                return;
            }
        } catch (const FtpError&) {
        }
        log_line("[FTP] Could not remove the lock " + folder_);
    }

  private:
    static bool renamed(FtpClient& ftp, const std::string& from, const std::string& to) {
        return ftp.command("RNFR", from).code == 350 && ftp.command("RNTO", to).code == 250;
    }

    bool take_over(const std::string& name) {
        if (!renamed(ftp_, folder_ + "/" + name, token_)) return false;
        held_ = true;
        token_stored_ = true;
        return true;
    }

    // True when the stale lock is now ours, or is to be gone round.
    bool break_stale(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            if (ftp_.try_delete(folder_ + "/" + name)) continue;
            if (!ftp_.usable()) throw FtpError("the connection broke off earlier");
            const std::string refusal = ftp_.last_reply().summary();
            if (names.size() == 1 && take_over(name)) {
                log_line("[FTP] Took over the stale lock " + folder_ +
                         " (DELE refused: " + refusal + ")");
                return true;
            }
            log_line("[FTP] Going on without a lock: the stale lock " + folder_ +
                     " cannot be removed (DELE refused: " + refusal + ")");
            return true;
        }
        if (ftp_.command("RMD", folder_).code == 250) {
            log_line("[FTP] Removed the stale lock " + folder_);
        }
        return false;
    }

    FtpClient& ftp_;
    std::string folder_;
    std::string token_;
    std::chrono::milliseconds stale_after_;
    std::chrono::milliseconds give_up_after_;
    bool held_ = false;
    bool token_stored_ = false;
};

// What the folder listing says about one player's files.
struct Listing {
    std::string unknown;             // why there is no listing; empty when there is one
    std::vector<std::string> names;  // every name in the folder
    bool profile = false;
    std::vector<std::string> temps;   // copies of what a delivery wrote, or was to write
    std::vector<std::string> asides;  // an old profile moved aside while a new one went in
};

// A server that lists nothing at all still delivers to a profile it hands out.
Listing look_at_folder(FtpClient& ftp, const ProfilePaths& paths) {
    Listing out;
    try {
        out.names = ftp.list_names(SHOP_PROFILE_DIR);
    } catch (const FtpRefusal& e) {
        out.unknown = e.what();
        return out;
    }
    for (const auto& listed : out.names) {
        if (listed == paths.name) {
            out.profile = true;
        } else if (is_our_copy(listed, paths.name, "tmp")) {
            out.temps.push_back(paths.beside(listed));
        } else if (is_our_copy(listed, paths.name, "old")) {
            out.asides.push_back(paths.beside(listed));
        }
    }
    return out;
}

// A 550 to RETR means no such file, or one the server will not hand us. Only when nothing
// shows the file (the listing, MDTM, SIZE) does the list start empty; a file we may not read
// is never replaced by one built from nothing.
bool profile_is_there(FtpClient& ftp, const ProfilePaths& paths, const Listing& listing) {
    return listing.profile || ftp.command("MDTM", paths.file).code == 213 ||
           ftp.command("SIZE", paths.file).code == 213;
}

// The profile as the server holds it; nothing when there is none. A delivery that broke off
// between moving the old profile aside and putting the new one in place left the aside copy
// alone: that is the profile, and it goes back first.
std::optional<std::string> download_profile(FtpClient& ftp, CopyRecords& records,
                                            const ProfilePaths& paths, Listing& listing) {
    if (auto bytes = ftp.retrieve(paths.file)) return bytes;
    const std::string refusal = "RETR refused: " + ftp.last_reply().summary();
    if (profile_is_there(ftp, paths, listing)) {
        throw FtpError(refusal + "; the file is there but could not be read");
    }
    if (!listing.unknown.empty()) {
        throw FtpError(refusal + "; could not tell whether the file is there: " + listing.unknown);
    }
    if (listing.asides.empty()) return std::nullopt;
    if (listing.asides.size() > 1) {
        throw FtpError(refusal + "; " + std::to_string(listing.asides.size()) +
                       " aside copies and no profile: which one holds it is not clear");
    }
    const std::string aside = listing.asides.front();
    try {
        ftp.rename(aside, paths.file);
    } catch (const FtpError& e) {
        throw FtpError(refusal + "; could not put " + aside + " back: " + e.what());
    }
    records.drop(aside);
    log_line("[FTP] Put " + aside + " back as " + paths.file);
    listing.asides.clear();
    listing.profile = true;
    if (auto bytes = ftp.retrieve(paths.file)) return bytes;
    throw FtpError("RETR refused: " + ftp.last_reply().summary());
}

// The bytes with the line ends as written: a server that sends in ASCII mode (no TYPE is
// sent) gives each LF back as CR LF. A profile text holds no CR of its own.
std::string as_written(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n')) continue;
        out += bytes[i];
    }
    return out;
}

// A server may end a write short and still answer 226 (a data connection closed early looks
// like its end), so what it holds is read back: SIZE first, where the server knows it (in
// either line-end form), then the bytes.
void read_back(FtpClient& ftp, const std::string& path, const std::string& text) {
    const auto mismatch = [&](const std::string& what) {
        return FtpError(path + " reads back " + what + " after " + std::to_string(text.size()) +
                        " were written");
    };
    if (const auto size = ftp.size_of(path)) {
        const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        if (*size != text.size() && *size != text.size() + lines) {
            throw mismatch(std::to_string(*size) + " bytes");
        }
    }
    const auto back = ftp.retrieve(path);
    if (!back) throw mismatch("refused: " + ftp.last_reply().summary());
    if (as_written(*back) != text) throw mismatch(std::to_string(back->size()) + " bytes");
}

// For a server that will not rename over a file: the old profile steps aside, the new one takes
// its place, and only then does the old one go. Should the new one not land, the old one is
// put back, so the player's products are never lost or cut. False when the server does not
// let the old profile move: renaming is not to be had there.
bool replace_through_aside(FtpClient& ftp, CopyRecords& records, const std::string& path,
                           const std::string& temp, const std::string& aside) {
    records.add(aside);
    try {
        ftp.rename(path, aside);
    } catch (const FtpRefusal&) {
        records.drop(aside);
        return false;
    }
    try {
        ftp.rename(temp, path);
    } catch (const FtpError&) {
        try {
            ftp.rename(aside, path);
            records.drop(aside);
        } catch (const FtpError& e) {
            log_line("[FTP] Could not put " + aside + " back as " + path + ": " + e.what());
        }
        throw;
    }
    (void)remove_copy(ftp, records, aside);
    return true;
}

// True when the rename road put the temporary file in place; false when the server refused a
// rename (renaming disabled, or not over an existing name and not aside either).
bool rename_into_place(FtpClient& ftp, CopyRecords& records, const std::string& path,
                       const std::string& temp, const std::string& aside) {
    const FtpReply from = ftp.command("RNFR", temp);
    if (from.code >= 500) return false;
    if (from.code != 350) throw FtpRefusal("RNFR refused: " + from.summary(), from.code);
    const FtpReply to = ftp.command("RNTO", path);
    if (to.code == 250) return true;
    if (to.code < 500) throw FtpRefusal("RNTO refused: " + to.summary(), to.code);
    return replace_through_aside(ftp, records, path, temp, aside);
}

// The profile's permission bits, where the server's LIST shows them.
std::optional<unsigned> mode_of(FtpClient& ftp, const std::string& path) {
    const auto lines = ftp.listing("LIST", path);
    return lines ? unix_mode(*lines) : std::nullopt;
}

// A rename leaves our new file, with the mode the server gives new files, where the profile
// was (vsftpd's default umask makes that 600): a game server that reads the profile as another
// account must still be able to. The owner cannot be kept this way; the mode can.
void restore_mode(FtpClient& ftp, const std::string& path, std::optional<unsigned> mode) {
    if (!mode) return;
    char octal[8];
    std::snprintf(octal, sizeof(octal), "%03o", *mode);
    std::string refusal;
    try {
        const FtpReply reply = ftp.command("SITE", std::string("CHMOD ") + octal + " " + path);
        if (reply.code == 200) return;
        refusal = reply.summary();
    } catch (const FtpError& e) {
        refusal = e.what();  // the profile is in place all the same
    }
    log_line("[FTP] Could not keep the mode of " + path + ": " + refusal);
}

// "<id>.json.<hex>.old" beside "<id>.json.<hex>.tmp".
std::string aside_of(const std::string& temp) {
    return temp.substr(0, temp.size() - 3) + "old";
}

// One write over an existing profile.
struct ProfileWrite {
    std::string text;
    // A delivery's: the profile as it was, written back over a write in place that came out
    // cut. The delivery's own copy, which holds `text`, covers a cut of either.
    std::optional<std::string> before;
    // A repair's: the copy already beside the profile whose part before its product is `text`;
    // it covers a cut of this write, and no copy of `text` is kept.
    std::string standing;
};

// A write in place that came out cut: the profile goes back to what it held before this
// delivery; the copy stays until then. Says what the profile holds now.
std::string put_back_in_place(FtpClient& ftp, CopyRecords& records, const std::string& path,
                              const ProfileWrite& write, const std::string& copy, bool& keep) {
    if (!write.before || !ftp.usable()) {
        return "; the next delivery mends it from " + copy;
    }
    try {
        ftp.store(path, *write.before);
        read_back(ftp, path, *write.before);
    } catch (const FtpError& e) {
        return "; putting back what it held failed too (" + std::string(e.what()) +
               "): the next delivery mends it from " + copy;
    }
    keep = false;
    (void)remove_copy(ftp, records, copy);
    return "; it holds what it held before";
}

// Puts `write.text`, which `temp` already holds beside the profile, in the profile's place by
// a rename, so a broken upload never leaves a cut profile behind. Where the server protects the
// profile (a read-only file), an empty APPE is refused and the rename, which would bypass
// that, is never tried: the file is written in place, which the server refuses or allows as it
// sees fit. A server that refuses renames gets the file written in place too. `keep` turns
// true while a copy must stay for a profile that may be cut.
void put_over_profile(FtpClient& ftp, ServerLock& lock, CopyRecords& records,
                      const std::string& path, const std::string& temp, const ProfileWrite& write,
                      std::optional<unsigned> mode, bool& keep) {
    lock.confirm();
    bool writable = true;
    try {
        ftp.store(path, "", "APPE");
    } catch (const FtpRefusal& e) {
        writable = false;
        log_line("[FTP] " + std::string(e.what()) + "; writing " + path + " in place");
    }
    if (writable && rename_into_place(ftp, records, path, temp, aside_of(temp))) {
        records.drop(temp);
        restore_mode(ftp, path, mode);
        return;
    }
    if (writable) {
        log_line("[FTP] The server cannot rename " + path + " (" + ftp.last_reply().summary() +
                 "); writing it in place");
    }
    // One copy covers the write in place: a second, of a text without a product to take off,
    // would be taken for a delivery's.
    const bool repair = !write.standing.empty();
    if (repair) {
        if (!ftp.try_delete(temp)) {
            throw FtpError("could not remove " + temp + " before writing " + path + " in place");
        }
        records.drop(temp);
    }
    const std::string& copy = repair ? write.standing : temp;
    keep = !repair;
    bool touched = false;
    try {
        ftp.store(path, write.text, "STOR", &touched);
        read_back(ftp, path, write.text);
    } catch (const FtpError& e) {
        if (!touched) {
            keep = false;
            throw;
        }
        throw FtpError(e.what() + put_back_in_place(ftp, records, path, write, copy, keep));
    }
    if (!repair) {
        keep = false;
        (void)remove_copy(ftp, records, temp);
    }
}

// Writes over an existing profile, through a copy beside it that reads back whole first.
void replace_profile(FtpClient& ftp, ServerLock& lock, CopyRecords& records,
                     const ProfilePaths& paths, const ProfileWrite& write) {
    const std::string temp = paths.file + "." + random_suffix() + ".tmp";
    const auto mode = mode_of(ftp, paths.file);
    records.add(temp);
    bool began = false;
    bool keep = false;
    try {
        ftp.store(temp, write.text, "STOR", &began);
        read_back(ftp, temp, write.text);
        put_over_profile(ftp, lock, records, paths.file, temp, write, mode, keep);
    } catch (const FtpError&) {
        // While the profile is whole, a failed write takes its copy along when the connection
        // still allows it; a record left behind is cleared by a later delivery.
        if (!began) {
            records.drop(temp);
        } else if (!keep && ftp.usable() && ftp.try_delete(temp)) {
            records.drop(temp);
        }
        throw;
    }
}

// A first profile goes straight to its name, which nothing holds: a rename could replace a
// file that the server hides from us. `began` tells whether something may have landed there.
void create_profile(FtpClient& ftp, ServerLock& lock, const std::string& path,
                    const std::string& text, bool& began) {
    lock.confirm();
    ftp.store(path, text, "STOR", &began);
    read_back(ftp, path, text);
}

// What a copy held that the profile already held when the copy was written: all of an old
// profile moved aside; of a delivery's copy, all but its last product, the one that delivery
// was to add and that counts only once it is confirmed. Nothing of a copy that does not read.
ShopStorage confirmed_part(const std::string& copy, std::string_view bytes) {
    ShopStorage storage;
    try {
        storage = parse_profile_file(bytes);
    } catch (const JsonReadError&) {
        return {};
    }
    if (copy.ends_with(".tmp") && !storage.m_products.empty()) storage.m_products.pop_back();
    return storage;
}

// Whether the profile holds every product of `part`, one of its own for each.
bool holds_all(const ShopStorage& profile, const ShopStorage& part) {
    std::vector<const ShopProduct*> left;
    for (const auto& p : profile.m_products) left.push_back(&p);
    for (const auto& p : part.m_products) {
        const auto it =
            std::find_if(left.begin(), left.end(), [&](const ShopProduct* q) { return *q == p; });
        if (it == left.end()) return false;
        left.erase(it);
    }
    return true;
}

std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path;
    return out;
}

// A profile that no longer reads, and the copy whose cut write left it so.
struct Repair {
    std::string copy;
    ShopStorage before;  // what the profile held before that write
};

// A cut write of a copy leaves the start of the copy's text, or, where the profile was being
// put back, the start of what it held before: a copy is used only when every byte the profile
// holds fits one of the two. A profile cut to nothing fits every copy, so then only a copy this
// launcher wrote counts; of several that fit with different products, so does only one of
// ours. Nothing when no copy is sure, with the reason in `why`.
std::optional<Repair> repair_for(FtpClient& ftp, const CopyRecords& records,
                                 const std::vector<std::string>& copies, std::string_view cut,
                                 std::string& why) {
    const std::string shown = as_written(cut);
    std::vector<Repair> fits;
    std::vector<Repair> ours;
    for (const auto& copy : copies) {
        const auto bytes = ftp.retrieve(copy);
        if (!bytes) continue;
        try {
            (void)parse_profile_file(*bytes);  // a copy cut itself is no copy
        } catch (const JsonReadError&) {
            continue;
        }
        Repair repair{copy, confirmed_part(copy, *bytes)};
        if (!as_written(*bytes).starts_with(shown) &&
            !profile_file_text(repair.before).starts_with(shown)) {
            continue;
        }
        if (records.has(copy)) ours.push_back(repair);
        if (!shown.empty()) fits.push_back(std::move(repair));
    }
    const auto one_text = [](const std::vector<Repair>& found) {
        return !found.empty() && std::all_of(found.begin(), found.end(), [&](const Repair& r) {
            return r.before == found.front().before;
        });
    };
    if (one_text(ours)) return std::move(ours.front());
    if (ours.empty() && one_text(fits)) return std::move(fits.front());
    if (copies.empty()) return std::nullopt;
    if (ours.size() + fits.size() > 1) {
        std::vector<std::string> names;
        for (const auto& r : fits.empty() ? ours : fits) names.push_back(r.copy);
        why = "; it fits copies that held different products: " + joined(names);
    } else if (shown.empty()) {
        why = "; it is empty, and no copy beside it is one this launcher wrote: " + joined(copies);
    } else {
        why = "; it is not a cut write of " + joined(copies);
    }
    return std::nullopt;
}

// Once the profile reads whole, a copy of ours whose products it holds has done its work. Other
// copies are left alone: another writer may be about to put one in place.
void remove_spent_copies(FtpClient& ftp, CopyRecords& records, const ShopStorage& profile,
                         const Listing& listing) {
    for (const auto* copies : {&listing.temps, &listing.asides}) {
        for (const auto& copy : *copies) {
            if (!records.has(copy)) continue;
            const auto bytes = ftp.retrieve(copy);
            if (bytes && !holds_all(profile, confirmed_part(copy, *bytes))) continue;
            (void)remove_copy(ftp, records, copy);
        }
    }
}

}  // namespace

std::optional<FtpAccount> load_ftp_account() {
    if (auto account = account_from_environment()) return account;
    return account_from_file();
}

bool is_steam_id(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

Json ftp_add_purchase(const std::optional<FtpAccount>& account, const Purchase& purchase,
                      std::chrono::milliseconds timeout) {
    log_line("[FTP] Adding purchase " + purchase.purchase_id + " for " + purchase.steam_id);
    // The id becomes part of a remote path: nothing but a number may get there.
    if (!is_steam_id(purchase.steam_id)) throw CommandError("Invalid Steam ID");
    const ProfilePaths paths(purchase.steam_id);
    const std::string& path = paths.file;

    if (!account) throw CommandError("FTP connect error: FTP account not configured");
    const auto server = parse_host_port(account->address);
    if (!server) throw CommandError("FTP connect error: invalid FTP address " + account->address);
    // A server may echo what it was sent, in any form: the password reaches neither the log nor
    // the caller.
    add_log_secret(account->password);
    auto fail = [&](const char* prefix, const std::exception& e) -> CommandError {
        return CommandError(prefix + mask_secret(e.what(), account->password));
    };

    std::lock_guard serial(player_lock(purchase.steam_id));
    std::optional<FtpClient> ftp;
    auto connect = [&] {
        try {
            ftp.emplace(*server, timeout);
        } catch (const FtpError& e) {
            throw fail("FTP connect error: ", e);
        }
        try {
            ftp->login(account->user, account->password);
        } catch (const FtpError& e) {
            throw fail("FTP login error: ", e);
        }
    };
    connect();
    try {
        (void)ftp->command("MKD", SHOP_PROFILE_DIR);
    } catch (const FtpError&) {
        // Its outcome changes nothing; a broken connection shows in the next step.
    }

    ServerLock lock(*ftp, paths.lock, timeout);
    const std::function<void()> reconnect = connect;
    // Whatever the outcome, the lock goes: on the same connection while it works, else on a
    // fresh one, so one broken delivery does not hold up the next.
    const auto release_lock = [&]() noexcept {
        if (!lock.held()) return;
        if (!ftp->usable()) {
            try {
                reconnect();
            } catch (const std::exception&) {
                log_line("[FTP] Could not remove the lock: no connection");
                return;
            }
        }
        lock.release(*ftp);
    };
    struct Release {
        const std::function<void()> release;
        ~Release() { release(); }
    };
    const Release release{release_lock};

    CopyRecords records(account->address);
    ShopStorage storage;
    Listing listing;
    bool existed = false;
    std::optional<Repair> repair;
    try {
        lock.acquire();
        listing = look_at_folder(*ftp, paths);
        if (listing.unknown.empty()) records.forget_missing(paths.name, listing.names);
        if (const auto bytes = download_profile(*ftp, records, paths, listing)) {
            existed = true;
            try {
                storage = parse_profile_file(*bytes);
            } catch (const JsonReadError& e) {
                // Only a cut write of a copy beside it is mended: a file broken any other way
                // may hide products, or be newer than every copy.
                std::string why;
                repair = repair_for(*ftp, records, listing.temps, *bytes, why);
                if (!repair) {
                    throw CommandError("Invalid profile file " + path + ": " + e.what() + why);
                }
            }
        }
    } catch (const FtpError& e) {
        throw fail("FTP read error: ", e);
    }
    if (repair) {
        try {
            replace_profile(*ftp, lock, records, paths,
                            {profile_file_text(repair->before), std::nullopt, repair->copy});
        } catch (const FtpError& e) {
            throw fail("FTP write error: ", e);
        }
        log_line("[FTP] Put back what " + path + " held before the cut write of " + repair->copy);
        storage = std::move(repair->before);
    }
    try {
        remove_spent_copies(*ftp, records, storage, listing);
    } catch (const FtpError& e) {
        // Cleanup only; a broken connection shows in the next step.
        log_line(std::string("[FTP] Copies left beside ") + path + ": " + e.what());
    }

    for (const auto& product : storage.m_products) {
        if (product.m_code == purchase.purchase_id) {
            log_line("[FTP] Product " + purchase.purchase_id + " already exists, skipping");
            release_lock();
            ftp->quit();
            return true;
        }
    }
    const std::string before = profile_file_text(storage);
    storage.m_products.push_back(make_shop_product(purchase.purchase_id, purchase.product_name,
                                                   purchase.product_type, purchase.product_data));
    bool began = false;
    try {
        const std::string text = profile_file_text(storage);
        if (existed) {
            replace_profile(*ftp, lock, records, paths, {text, before, {}});
        } else {
            create_profile(*ftp, lock, path, text, began);
        }
    } catch (const FtpError& e) {
        // A first profile that did not land whole goes again: there was none before.
        if (began) {
            bool removed = false;
            try {
                if (!ftp->usable()) reconnect();
                removed = ftp->try_delete(path);
            } catch (const std::exception&) {
            }
            if (!removed) log_line("[FTP] Could not remove the cut " + path);
        }
        throw fail("FTP write error: ", e);
    }
    release_lock();
    ftp->quit();
    log_line("[FTP] Successfully added purchase " + purchase.purchase_id + " to " + path);
    return true;
}

}  // namespace orven
