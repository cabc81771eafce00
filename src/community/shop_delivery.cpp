#include "community/shop_delivery.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "community/ftp_client.hpp"
#include "community/profile.hpp"
#include "core/settings.hpp"
#include "platform/system.hpp"
#include "util/command.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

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

// Nothing serialises calls across launchers, but within one a second delivery for the same
// player waits for the first, so neither overwrites the other's product.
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

// The codes of a command the server does not have at all.
bool not_implemented(int code) { return code == 500 || code == 502 || code == 504; }

// Cleanup only: a file left behind never turns a delivery into an error, but it is logged.
void remove_leftover(FtpClient& ftp, const std::string& path) {
    if (!ftp.try_delete(path)) log_line("[FTP] Could not remove " + path);
}

// For a server that will not rename over a file: the old profile steps aside, the new one takes
// its place, and only then does the old one go. Should the new one not land, the old one is
// put back, so the player's products are never lost or cut.
void replace_through_aside(FtpClient& ftp, const std::string& path, const std::string& temp,
                           const std::string& aside, const FtpError& first) {
    try {
        ftp.rename(path, aside);
    } catch (const FtpRefusal&) {
        throw first;  // there was no profile to move aside, or the server keeps it in place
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
}

// Uploads beside the profile and renames over it, so a broken upload never leaves a cut
// profile behind. A server that cannot rename at all gets the file written in place.
void upload_profile(FtpClient& ftp, const std::string& path, const std::string& text) {
    const std::string suffix = random_suffix();
    const std::string temp = path + "." + suffix + ".tmp";
    try {
        ftp.store(temp, text);
        try {
            ftp.rename(temp, path);
            return;
        } catch (const FtpRefusal& first) {
            if (!not_implemented(first.code)) {
                replace_through_aside(ftp, path, temp, path + "." + suffix + ".old", first);
                return;
            }
            log_line("[FTP] The server cannot rename files (" + std::string(first.what()) +
                     "); writing " + path + " in place");
        }
        ftp.store(path, text);
    } catch (const FtpError&) {
        // When the connection still allows it, a failed upload takes its temporary file along.
        (void)ftp.try_delete(temp);
        throw;
    }
    remove_leftover(ftp, temp);
}

// A 550 to RETR means no such file, or one the server cannot open. Only a server that shows
// the file absent lets the list start empty; otherwise the player's products would be replaced.
void confirm_absent(FtpClient& ftp, const std::string& path) {
    const std::string refusal = "RETR refused: " + ftp.last_reply().summary();
    if (ftp.command("SIZE", path).code == 213) {
        throw FtpError(refusal + "; the file is there but could not be read");
    }
    std::vector<std::string> names;
    try {
        names = ftp.list_names(SHOP_PROFILE_DIR);
    } catch (const FtpError& e) {
        throw FtpError(refusal + "; could not tell whether the file is there: " + e.what());
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    for (const auto& listed : names) {
        if (listed == name || listed.ends_with("/" + name)) {
            throw FtpError(refusal + "; the file is there but could not be read");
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
    const std::string path = std::string(SHOP_PROFILE_DIR) + "/" + purchase.steam_id + ".json";

    if (!account) throw CommandError("FTP connect error: FTP account not configured");
    const auto server = parse_host_port(account->address);
    if (!server) throw CommandError("FTP connect error: invalid FTP address " + account->address);
    auto fail = [&](const char* prefix, const std::exception& e) -> CommandError {
        std::string text = e.what();
        // A server may echo what it was sent; the password must not reach the caller.
        if (!account->password.empty()) {
            for (auto at = text.find(account->password); at != std::string::npos;
                 at = text.find(account->password, at)) {
                text.replace(at, account->password.size(), "***");
            }
        }
        return CommandError(prefix + text);
    };

    std::lock_guard serial(player_lock(purchase.steam_id));
    std::optional<FtpClient> ftp;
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
    try {
        (void)ftp->command("MKD", SHOP_PROFILE_DIR);
    } catch (const FtpError&) {
        // Its outcome changes nothing; a broken connection shows in the next step.
    }

    ShopStorage storage;
    try {
        if (const auto bytes = ftp->retrieve(path)) {
            storage = parse_profile_file(*bytes);
        } else {
            confirm_absent(*ftp, path);
        }
    } catch (const FtpError& e) {
        throw fail("FTP read error: ", e);
    } catch (const JsonReadError& e) {
        throw CommandError("Invalid profile file " + path + ": " + e.what());
    }

    for (const auto& product : storage.m_products) {
        if (product.m_code == purchase.purchase_id) {
            log_line("[FTP] Product " + purchase.purchase_id + " already exists, skipping");
            ftp->quit();
            return true;
        }
    }
    storage.m_products.push_back(make_shop_product(purchase.purchase_id, purchase.product_name,
                                                   purchase.product_type, purchase.product_data));
    try {
        upload_profile(*ftp, path, profile_file_text(storage));
    } catch (const FtpError& e) {
        throw fail("FTP write error: ", e);
    }
    ftp->quit();
    log_line("[FTP] Successfully added purchase " + purchase.purchase_id + " to " + path);
    return true;
}

}  // namespace orven
