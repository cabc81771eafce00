#pragma once
// Delivery of a bought product into the player's profile file on the project's FTP server.

#include <chrono>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace orven {

inline constexpr const char* SHOP_PROFILE_DIR = "/profiles/OrvenShop";

// The account is a deployment setting, never built in.
struct FtpAccount {
    std::string address;   // SHOP_FTP_ADDRESS, host:port
    std::string user;      // SHOP_FTP_USER
    std::string password;  // SHOP_FTP_PASSWORD; never logged or shown
};

// ORVEN_SHOP_FTP_ADDRESS, ORVEN_SHOP_FTP_USER and ORVEN_SHOP_FTP_PASSWORD when all three are set;
// otherwise the same keys in ftp-account.json in the settings folder, when only its owner can
// read it. Nothing when neither gives an account.
std::optional<FtpAccount> load_ftp_account();

// One or more ASCII digits whose value fits 64 bits: the only text that may name a profile file.
bool is_steam_id(const std::string& text);

struct Purchase {
    std::string steam_id;
    std::string purchase_id;
    std::string product_name;
    std::string product_type;
    Json product_data;
};

// Adds the product to the player's profile unless one with its code is there; answers true,
// or throws CommandError with the answer's text.
Json ftp_add_purchase(const std::optional<FtpAccount>& account, const Purchase& purchase,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace orven
