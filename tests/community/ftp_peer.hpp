#pragma once
// The FTP server (pyftpdlib) on loopback with one account and a command log.

#include "community/profile.hpp"
#include "community/shop_delivery.hpp"
#include "test_support.hpp"

namespace orven::testing {

// The profile that deliveries of these codes leave, oldest first; `purchase_of` gives each one.
template <class PurchaseOf>
std::string profile_text(const std::vector<std::string>& codes, PurchaseOf purchase_of) {
    ShopStorage s;
    for (const auto& code : codes) {
        const Purchase p = purchase_of(code);
        s.m_products.push_back(
            make_shop_product(p.purchase_id, p.product_name, p.product_type, p.product_data));
    }
    return profile_file_text(s);
}

inline constexpr const char* kFtpUser = "orvenft";
inline constexpr const char* kFtpPassword = "S3cret-Pass-0001";

class FtpPeer {
  public:
    explicit FtpPeer(const TempDir& dir, const std::string& fault = "none",
                     std::string password = kFtpPassword)
        : root_(dir.path / "root"),
          log_(dir.path / "ftp-commands.log"),
          password_(std::move(password)),
          child_(argv(dir, fault)) {
        const std::string ready = child_.read_line();
        if (ready.rfind("READY ", 0) != 0) throw std::runtime_error("the FTP peer did not start");
        port_ = std::stoi(ready.substr(6));
    }

    FtpAccount account() const { return account(password_); }
    FtpAccount account(const std::string& password) const {
        return {"127.0.0.1:" + std::to_string(port_), kFtpUser, password};
    }
    // The command lines the server received, in order.
    std::vector<std::string> commands() const { return lines_of(slurp(log_)); }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path profile(const std::string& steam_id) const {
        return root_ / "profiles" / "OrvenShop" / (steam_id + ".json");
    }

  private:
    std::vector<std::string> argv(const TempDir& dir, const std::string& fault) {
        // The game server's profile folder is always there; the shop folder may not be yet.
        std::filesystem::create_directories(dir.path / "root" / "profiles");
        return {"/usr/bin/python3",
                peer_script("ftp/ftp_peer.py"),
                "--root",
                root_.string(),
                "--user",
                kFtpUser,
                "--password",
                password_,
                "--log",
                log_.string(),
                "--fault",
                fault};
    }

    std::filesystem::path root_;
    std::filesystem::path log_;
    std::string password_;
    Child child_;
    int port_ = 0;
};

}  // namespace orven::testing
