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
#include <thread>

#include "community/ftp_client.hpp"
#include "community/profile.hpp"
#include "core/settings.hpp"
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
    platform::random_bytes(bytes);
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

// "<id>.json.<16 hex digits>.<kind>": a temporary or aside copy that a delivery made.
bool is_our_copy(const std::string& listed, const std::string& name, std::string_view kind) {
    const std::size_t hex_at = name.size() + 1;
    if (listed.size() != hex_at + 16 + 1 + kind.size() || !listed.starts_with(name) ||
        listed[name.size()] != '.' || listed[hex_at + 16] != '.' || !listed.ends_with(kind)) {
        return false;
    }
    return std::all_of(listed.begin() + static_cast<long>(hex_at),
                       listed.begin() + static_cast<long>(hex_at + 16),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Cleanup only: a file left behind never turns a delivery into an error, but it is logged.
void remove_leftover(FtpClient& ftp, const std::string& path) {
    if (!ftp.try_delete(path)) log_line("[FTP] Could not remove " + path);
}

// Deliveries for one player take turns across launchers: MKD of the lock folder succeeds for
// one of them only, on every server. The holder leaves a token file in it; a waiter that sees
// the same token for longer than any delivery takes removes it as stale (a launcher that died
// or lost its connection). Only the one whose DELE of the stale token succeeds removes the
// folder, so two waiters cannot both break in.
class ServerLock {
  public:
    ServerLock(FtpClient& ftp, std::string folder, std::chrono::milliseconds timeout)
        : ftp_(ftp),
          folder_(std::move(folder)),
          token_(folder_ + "/" + random_suffix()),
          stale_after_(4 * timeout),
          give_up_after_(6 * timeout) {}

    // Throws FtpError when the lock stays with another delivery. A server that refuses the
    // MKD while showing no lock cannot lock at all; the delivery then goes on without.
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
                } catch (const FtpRefusal& e) {
                    // An empty lock still keeps others out; it only ages without a name.
                    log_line("[FTP] The lock " + folder_ + " holds no token: " + e.what());
                    token_.clear();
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
            std::string tokens;
            try {
                for (const auto& name : ftp_.list_names(folder_)) tokens += name + "/";
            } catch (const FtpRefusal&) {
                // Released between the CWD and the listing: another turn at the MKD.
                if (ftp_.command("CWD", folder_).code != 250) continue;
                throw;
            }
            const auto now = Clock::now();
            if (tokens != seen) {
                seen = tokens;
                seen_since = now;
            } else if (now - seen_since >= stale_after_) {
                break_stale(seen);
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
        const bool there = token_.empty() ? ftp_.command("CWD", folder_).code == 250
                                          : ftp_.command("MDTM", token_).code == 213;
        if (!there) {
            held_ = false;
            throw FtpError("the lock " + folder_ + " was taken over meanwhile");
        }
    }

    bool held() const { return held_; }

    void release(FtpClient& ftp) noexcept {
        if (!held_) return;
        held_ = false;
        const bool gone = token_.empty() || ftp.try_delete(token_);
        try {
            if (gone && ftp.command("RMD", folder_).code == 250) return;
        } catch (const FtpError&) {
        }
        log_line("[FTP] Could not remove the lock " + folder_);
    }

  private:
    void break_stale(const std::string& tokens) {
        std::size_t at = 0;
        while (at < tokens.size()) {
            const auto end = tokens.find('/', at);
            if (!ftp_.try_delete(folder_ + "/" + tokens.substr(at, end - at))) return;
            at = end + 1;
        }
        if (ftp_.command("RMD", folder_).code == 250) {
            log_line("[FTP] Removed the stale lock " + folder_);
        }
    }

    FtpClient& ftp_;
    std::string folder_;
    std::string token_;
    std::chrono::milliseconds stale_after_;
    std::chrono::milliseconds give_up_after_;
    bool held_ = false;
};

// What the folder listing says about one player's files.
struct Listing {
    std::string unknown;  // why there is no listing; empty when there is one
    bool profile = false;
    std::vector<std::string> temps;   // ours: whole new texts that a delivery left behind
    std::vector<std::string> asides;  // an old profile moved aside while a new one went in
};

// A server that lists nothing at all still delivers to a profile it hands out.
Listing look_at_folder(FtpClient& ftp, const ProfilePaths& paths) {
    Listing out;
    std::vector<std::string> names;
    try {
        names = ftp.list_names(SHOP_PROFILE_DIR);
    } catch (const FtpRefusal& e) {
        out.unknown = e.what();
        return out;
    }
    for (const auto& listed : names) {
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
std::optional<std::string> download_profile(FtpClient& ftp, const ProfilePaths& paths,
                                            Listing& listing) {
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
    try {
        ftp.rename(listing.asides.front(), paths.file);
    } catch (const FtpError& e) {
        throw FtpError(refusal + "; could not put " + listing.asides.front() +
                       " back: " + e.what());
    }
    log_line("[FTP] Put " + listing.asides.front() + " back as " + paths.file);
    listing.asides.clear();
    listing.profile = true;
    if (auto bytes = ftp.retrieve(paths.file)) return bytes;
    throw FtpError("RETR refused: " + ftp.last_reply().summary());
}

// For a server that will not rename over a file: the old profile steps aside, the new one takes
// its place, and only then does the old one go. Should the new one not land, the old one is
// put back, so the player's products are never lost or cut. False when the server does not
// let the old profile move: renaming is not to be had there.
bool replace_through_aside(FtpClient& ftp, const std::string& path, const std::string& temp,
                           const std::string& aside) {
    try {
        ftp.rename(path, aside);
    } catch (const FtpRefusal&) {
        return false;
    }
    try {
        ftp.rename(temp, path);
    } catch (const FtpError&) {
        try {
            ftp.rename(aside, path);
        } catch (const FtpError& e) {
            log_line("[FTP] Could not put " + aside + " back as " + path + ": " + e.what());
        }
        throw;
    }
    remove_leftover(ftp, aside);
    return true;
}

// True when the rename road put the temporary file in place; false when the server refused a
// rename (renaming disabled, or not over an existing name and not aside either).
bool rename_into_place(FtpClient& ftp, const std::string& path, const std::string& temp,
                       const std::string& aside) {
    const FtpReply from = ftp.command("RNFR", temp);
    if (from.code >= 500) return false;
    if (from.code != 350) throw FtpRefusal("RNFR refused: " + from.summary(), from.code);
    const FtpReply to = ftp.command("RNTO", path);
    if (to.code == 250) return true;
    if (to.code < 500) throw FtpRefusal("RNTO refused: " + to.summary(), to.code);
    return replace_through_aside(ftp, path, temp, aside);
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

// The profile's own reply to a read after a write in place: a server may end such a write
// short without a word (a data connection closed early looks like its end), and one that
// sends in ASCII mode (no TYPE is sent) gives each line end back as CR LF.
bool reads_back_as(const std::string& back, const std::string& text) {
    if (back == text) return true;
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return back == crlf;
}

// "<id>.json.<hex>.old" beside "<id>.json.<hex>.tmp".
std::string aside_of(const std::string& temp) {
    return temp.substr(0, temp.size() - 3) + "old";
}

// Puts `text`, which `temp` already holds beside the profile, in the profile's place by a
// rename, so a broken upload never leaves a cut profile behind. Where the server protects the
// profile (a read-only file), an empty APPE is refused and the rename, which would bypass
// that, is never tried: the file is written in place, which the server refuses or allows as it
// sees fit. A server that refuses renames gets the file written in place too. `touched` turns
// true once the profile itself may be changing: `temp` is then the only whole copy, and it
// goes only once the profile reads back as `text`.
void put_over_profile(FtpClient& ftp, ServerLock& lock, const std::string& path,
                      const std::string& temp, const std::string& text,
                      std::optional<unsigned> mode, bool& touched) {
    lock.confirm();
    bool writable = true;
    try {
        ftp.store(path, "", "APPE");
    } catch (const FtpRefusal& e) {
        writable = false;
        log_line("[FTP] " + std::string(e.what()) + "; writing " + path + " in place");
    }
    if (writable && rename_into_place(ftp, path, temp, aside_of(temp))) {
        restore_mode(ftp, path, mode);
        return;
    }
    if (writable) {
        log_line("[FTP] The server cannot rename " + path + " (" + ftp.last_reply().summary() +
                 "); writing it in place");
    }
    ftp.store(path, text, "STOR", &touched);
    const auto back = ftp.retrieve(path);
    if (!back || !reads_back_as(*back, text)) {
        throw FtpError(path + " reads back " +
                       (back ? std::to_string(back->size()) + " bytes"
                             : "refused: " + ftp.last_reply().summary()) +
                       " after " + std::to_string(text.size()) + " were written; the whole text " +
                       "stays in " + temp);
    }
    remove_leftover(ftp, temp);
}

// Writes over an existing profile, through a temporary copy beside it.
void replace_profile(FtpClient& ftp, ServerLock& lock, const std::string& path,
                     const std::string& text) {
    const std::string temp = path + "." + random_suffix() + ".tmp";
    const auto mode = mode_of(ftp, path);
    bool touched = false;
    try {
        ftp.store(temp, text);
        put_over_profile(ftp, lock, path, temp, text, mode, touched);
    } catch (const FtpError&) {
        // While the profile is whole, a failed upload takes its temporary file along when the
        // connection still allows it.
        if (!touched && ftp.usable()) (void)ftp.try_delete(temp);
        throw;
    }
}

// A whole copy of ours that a write in place left beside the profile it cut.
struct WholeCopy {
    std::string path;
    ShopStorage storage;
};

CutProfile all_products_of(const ShopStorage& storage) {
    CutProfile out;
    for (const auto& p : storage.m_products) out.codes.push_back(p.m_code);
    return out;
}

// The copy that holds every product the cut profile still shows and every product of each
// other copy that does; nothing when there is none, or when no one copy holds them all.
std::optional<WholeCopy> whole_copy_for(FtpClient& ftp, const std::vector<std::string>& temps,
                                        const CutProfile& cut) {
    std::vector<WholeCopy> fits;
    for (const auto& temp : temps) {
        const auto bytes = ftp.retrieve(temp);
        if (!bytes) continue;
        try {
            ShopStorage storage = parse_profile_file(*bytes);
            if (holds_every_product_of(storage, cut)) fits.push_back({temp, std::move(storage)});
        } catch (const JsonReadError&) {
            // A copy cut itself is no copy.
        }
    }
    for (auto& copy : fits) {
        if (std::all_of(fits.begin(), fits.end(), [&](const WholeCopy& other) {
                return holds_every_product_of(copy.storage, all_products_of(other.storage));
            })) {
            return std::move(copy);
        }
    }
    return std::nullopt;
}

// A first profile goes straight to its name, which nothing holds: a rename could replace a
// file that the server hides from us. A write that breaks off leaves nothing half there.
void create_profile(FtpClient& ftp, ServerLock& lock, const std::string& path,
                    const std::string& text) {
    lock.confirm();
    try {
        ftp.store(path, text);
    } catch (const FtpError&) {
        if (ftp.usable()) (void)ftp.try_delete(path);
        throw;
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
    // Whatever the outcome, the lock goes: on the same connection while it works, else on a
    // fresh one, so one broken delivery does not hold up the next.
    struct Release {
        ServerLock& lock;
        std::optional<FtpClient>& ftp;
        const std::function<void()>& reconnect;
        ~Release() {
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
        }
    };
    const std::function<void()> reconnect = connect;
    const Release release{lock, ftp, reconnect};

    ShopStorage storage;
    Listing listing;
    bool existed = false;
    std::optional<WholeCopy> copy;
    try {
        lock.acquire();
        listing = look_at_folder(*ftp, paths);
        if (const auto bytes = download_profile(*ftp, paths, listing)) {
            existed = true;
            try {
                storage = parse_profile_file(*bytes);
            } catch (const JsonReadError& e) {
                // Only a file cut short is mended, and only from a copy that shows it held
                // every product the file still shows: one broken elsewhere may hide more.
                const auto cut = read_cut_profile(*bytes);
                if (cut && !listing.temps.empty()) copy = whole_copy_for(*ftp, listing.temps, *cut);
                if (!copy) {
                    throw CommandError(
                        "Invalid profile file " + path + ": " + e.what() +
                        (cut && !listing.temps.empty()
                             ? "; no whole copy beside it holds every product it shows"
                             : ""));
                }
            }
        }
    } catch (const FtpError& e) {
        throw fail("FTP read error: ", e);
    }
    if (copy) {
        try {
            bool touched = false;
            put_over_profile(*ftp, lock, path, copy->path, profile_file_text(copy->storage),
                             mode_of(*ftp, path), touched);
        } catch (const FtpError& e) {
            throw fail("FTP write error: ", e);
        }
        log_line("[FTP] Put the whole copy " + copy->path + " in place of the cut " + path);
        std::erase(listing.temps, copy->path);
        storage = std::move(copy->storage);
    }
    // The profile reads whole: no copy beside it holds anything it lacks.
    for (const auto& temp : listing.temps) remove_leftover(*ftp, temp);
    for (const auto& aside : listing.asides) remove_leftover(*ftp, aside);

    for (const auto& product : storage.m_products) {
        if (product.m_code == purchase.purchase_id) {
            log_line("[FTP] Product " + purchase.purchase_id + " already exists, skipping");
            lock.release(*ftp);
            ftp->quit();
            return true;
        }
    }
    storage.m_products.push_back(make_shop_product(purchase.purchase_id, purchase.product_name,
                                                   purchase.product_type, purchase.product_data));
    try {
        const std::string text = profile_file_text(storage);
        if (existed) {
            replace_profile(*ftp, lock, path, text);
        } else {
            create_profile(*ftp, lock, path, text);
        }
    } catch (const FtpError& e) {
        throw fail("FTP write error: ", e);
    }
    lock.release(*ftp);
    ftp->quit();
    log_line("[FTP] Successfully added purchase " + purchase.purchase_id + " to " + path);
    return true;
}

}  // namespace orven
