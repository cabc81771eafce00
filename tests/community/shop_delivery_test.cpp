#include "community/shop_delivery.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32  // the FTP server peer and orven-cli run as POSIX children
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "community/profile.hpp"
#include "ftp_peer.hpp"
#include "util/command.hpp"

namespace orven {
namespace {

using testing::FtpPeer;
using testing::TempDir;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kProfilePath = "/profiles/OrvenShop/76561198000000001.json";
// Short enough that the silent-server cases stay quick.
constexpr std::chrono::milliseconds kTimeout{1500};

Purchase purchase(const std::string& code, const std::string& steam_id = kSteamId) {
    return {
        steam_id, code, "Набор «Снайпер»", "item",
        Json::parse(
            R"({"items": [{"classname": "SVD", "quantity": 1}, {"classname": "Ammo_308Win", "quantity": 40}]})")};
}

std::string expected_file(const std::vector<std::string>& codes) {
    ShopStorage s;
    for (const auto& code : codes) {
        const Purchase p = purchase(code);
        s.m_products.push_back(
            make_shop_product(p.purchase_id, p.product_name, p.product_type, p.product_data));
    }
    return profile_file_text(s);
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool contains(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

struct Outcome {
    bool ok = false;
    std::string error;
    std::string out;  // the log lines
};

Outcome deliver(const std::optional<FtpAccount>& account, const Purchase& p) {
    Outcome o;
    ::testing::internal::CaptureStdout();
    try {
        o.ok = ftp_add_purchase(account, p, kTimeout) == Json(true);
    } catch (const CommandError& e) {
        o.error = e.what();
    }
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        out.push_back(e.path().filename());
    return out;
}

void write_profile(const FtpPeer& peer, const std::string& text) {
    std::filesystem::create_directories(peer.profile(kSteamId).parent_path());
    std::ofstream(peer.profile(kSteamId), std::ios::binary) << text;
}

class ShopDelivery : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(ShopDelivery, FirstPurchaseCreatesTheProfileWithTheExactCommandSequence) {
    FtpPeer peer(dir);
    const Outcome o = deliver(peer.account(), purchase("P-1"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.out, std::string("[FTP] Adding purchase P-1 for ") + kSteamId +
                         "\n[FTP] Successfully added purchase P-1 to " + kProfilePath + "\n");
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));

    const auto log = peer.commands();
    ASSERT_EQ(log.size(), 13u);
    const std::string temp = log[9].substr(5);
    EXPECT_TRUE(std::regex_match(
        temp, std::regex(R"(^/profiles/OrvenShop/76561198000000001\.json\.[0-9a-f]{16}\.tmp$)")))
        << temp;
    // The 550 to RETR is taken for "no profile yet" only once the listing shows none.
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "USER orvenft", std::string("PASS ") + testing::kFtpPassword,
                  "MKD /profiles/OrvenShop", "PASV", std::string("RETR ") + kProfilePath,
                  std::string("SIZE ") + kProfilePath, "PASV", "NLST /profiles/OrvenShop", "PASV",
                  "STOR " + temp, "RNFR " + temp, std::string("RNTO ") + kProfilePath, "QUIT"}));
    EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
}

TEST_F(ShopDelivery, LaterPurchasesAppendAndAKnownCodeIsSkippedWithoutWriting) {
    FtpPeer peer(dir);
    ASSERT_TRUE(deliver(peer.account(), purchase("p-1")).ok);
    // Letter case counts: this is another purchase.
    ASSERT_TRUE(deliver(peer.account(), purchase("P-1")).ok);
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"p-1", "P-1"}));

    const std::size_t before = peer.commands().size();
    const Outcome again = deliver(peer.account(), purchase("p-1"));
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_NE(again.out.find("[FTP] Product p-1 already exists, skipping\n"), std::string::npos)
        << again.out;
    const auto log = peer.commands();
    const std::vector<std::string> last(log.begin() + static_cast<long>(before), log.end());
    EXPECT_FALSE(contains(last, "STOR"));
    EXPECT_EQ(last.back(), "QUIT");
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"p-1", "P-1"}));
}

TEST_F(ShopDelivery, AnExistingProfileThatDoesNotReadIsLeftUntouched) {
    for (const char* stored :
         {"{\"m_products\": [",
          "{\"m_products\": [[\"a\", \"n\", \"item\", [[\"AKM\", 2147483648]], null, \"\"]]}",
          "{\"m_products\": [{\"m_code\": \"a\", \"m_name\": \"n\", \"m_type\": \"t\", "
          "\"m_itemsArray\": []}]}"}) {
        SCOPED_TRACE(stored);
        TempDir run;
        FtpPeer peer(run);
        write_profile(peer, stored);
        const Outcome o = deliver(peer.account(), purchase("P-2"));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error.rfind(std::string("Invalid profile file ") + kProfilePath + ": ", 0), 0u)
            << o.error;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), stored);
        EXPECT_FALSE(contains(peer.commands(), "STOR"));
        EXPECT_FALSE(contains(peer.commands(), "QUIT"));
    }
}

TEST_F(ShopDelivery, AFailedUploadKeepsTheOldProfile) {
    FtpPeer peer(dir, "stor-451");
    const std::string old_text = expected_file({"P-1"});
    write_profile(peer, old_text);
    const Outcome o = deliver(peer.account(), purchase("P-2"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(
        o.error,
        "FTP write error: STOR refused: 451 Requested action aborted: local error in processing.");
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), old_text);
    EXPECT_FALSE(contains(peer.commands(), "QUIT"));
}

// However the server treats renames, a complete profile is in place at every moment: the
// servers here cut any STOR of the profile itself halfway, so a plain overwrite would show.
TEST_F(ShopDelivery, ServersThatWillNotRenameOverTheProfileStillGetAWholeOne) {
    const struct {
        const char* fault;
        const char* log;  // a line the delivery must log
    } cases[] = {
        // The old profile steps aside, the new one takes its place, then the old one goes.
        {"rnto-over-553,stor-profile-half", ""},
        // Cleanup that fails is logged, and the product still counts as delivered.
        {"rnto-over-553,stor-profile-half,dele-drop", "[FTP] Could not remove " },
        // Only a server without renames gets the file written in place, and the log says so.
        {"no-rename",
         "[FTP] The server cannot rename files (RNFR refused: 502 Command not implemented.); writing "
         "/profiles/OrvenShop/76561198000000001.json in place"},
        {"no-rename,dele-drop", "[FTP] Could not remove "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir run;
        FtpPeer peer(run, c.fault);
        write_profile(peer, expected_file({"P-1"}));
        const Outcome o = deliver(peer.account(), purchase("P-2"));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_NE(o.out.find(c.log), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(std::string("[FTP] Successfully added purchase P-2 to ") + kProfilePath),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2"}));
        const bool plain = std::string(c.fault).starts_with("no-rename");
        EXPECT_EQ(has_line(peer.commands(), std::string("STOR ") + kProfilePath), plain);
        if (std::string(c.fault).find("dele-drop") == std::string::npos) {
            EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
                      (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
        }
    }
}

TEST_F(ShopDelivery, ARenameIntoPlaceThatFailsPutsTheOldProfileBack) {
    FtpPeer peer(dir, "rnto-tmp-451");
    const std::string old_text = expected_file({"P-1"});
    write_profile(peer, old_text);
    const Outcome o = deliver(peer.account(), purchase("P-2"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error,
              "FTP write error: RNTO refused: 451 Requested action aborted: local error in processing.");
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), old_text);
    // The old one went aside and came back; the temporary file is gone.
    const auto log = peer.commands();
    const std::string aside_prefix = std::string("RNTO ") + kProfilePath + ".";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.starts_with(aside_prefix) && l.ends_with(".old");
    }));
    EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
    EXPECT_FALSE(contains(log, "QUIT"));
}

TEST_F(ShopDelivery, A550ToRetrStartsAnEmptyListOnlyWhenTheFileIsReallyAbsent) {
    {
        // No profile, and the listing shows none: the first product.
        TempDir run;
        FtpPeer peer(run, "retr-550");
        std::filesystem::create_directories(peer.profile(kSteamId).parent_path());
        std::ofstream(peer.profile("76561198000000002")) << expected_file({"X"});
        const Outcome o = deliver(peer.account(), purchase("P-1"));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));
    }
    {
        // No profile, but no listing either: nothing is written.
        TempDir run;
        FtpPeer peer(run, "retr-550,nlst-451");
        const Outcome o = deliver(peer.account(), purchase("P-1"));
        EXPECT_EQ(o.error,
                  "FTP read error: RETR refused: 550 Permission denied.; could not tell whether the "
                  "file is there: NLST refused: 451 Requested action aborted: local error in "
                  "processing.");
        EXPECT_FALSE(std::filesystem::exists(peer.profile(kSteamId)));
        EXPECT_FALSE(contains(peer.commands(), "STOR"));
    }
}

TEST_F(ShopDelivery, ServerFaultsAnswerTheirErrorAndLeaveTheFileAlone) {
    const struct {
        const char* fault;
        const char* prefix;
    } cases[] = {
        {"greeting-421", "FTP connect error: unexpected greeting: 421 "},
        {"silent-greeting", "FTP connect error: read timed out"},
        {"silent-user", "FTP login error: read timed out"},
        {"retr-truncate", "FTP read error: RETR refused: 426 "},
        // A profile the server will not hand out is not a missing one.
        {"retr-550", "FTP read error: RETR refused: 550 Permission denied.; the file is there but could not be read"},
        {"retr-550,nlst-451",
         "FTP read error: RETR refused: 550 Permission denied.; could not tell whether the file is there: "},
        // A failed upload takes its temporary file along.
        {"stor-half", "FTP write error: STOR refused: 426 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir run;
        FtpPeer peer(run, c.fault);
        const std::string old_text = expected_file({"P-1"});
        write_profile(peer, old_text);
        const Outcome o = deliver(peer.account(), purchase("P-2"));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error.rfind(c.prefix, 0), 0u) << o.error;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), old_text);
        EXPECT_FALSE(has_line(peer.commands(), "STOR " + std::string(kProfilePath)));
        EXPECT_FALSE(contains(peer.commands(), "QUIT"));
        EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
                  (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
    }
}

TEST_F(ShopDelivery, ARefusedPasswordIsALoginErrorThatNeverShowsThePassword) {
    FtpPeer peer(dir);
    const std::string wrong = "Wrong-Pass-00009";
    const Outcome o = deliver(peer.account(wrong), purchase("P-1"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error.rfind("FTP login error: PASS refused: 530 ", 0), 0u) << o.error;
    EXPECT_EQ(o.error.find(wrong), std::string::npos);
    EXPECT_EQ(o.out.find(wrong), std::string::npos);
    EXPECT_EQ(peer.commands(), (std::vector<std::string>{"USER orvenft", "PASS " + wrong}));
    EXPECT_FALSE(std::filesystem::exists(peer.profile(kSteamId)));
}

TEST_F(ShopDelivery, TheDataConnectionGoesToTheControlPeerWhateverPasvNames) {
    FtpPeer peer(dir, "pasv-elsewhere");
    const Outcome o = deliver(peer.account(), purchase("P-1"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));
}

TEST_F(ShopDelivery, TwoPurchasesForOnePlayerAtOnceBothLand) {
    FtpPeer peer(dir);
    const auto account = peer.account();
    bool first = false;
    bool second = false;
    std::thread a([&] {
        try {
            first = ftp_add_purchase(account, purchase("A"), kTimeout) == Json(true);
        } catch (const CommandError&) {
        }
    });
    std::thread b([&] {
        try {
            second = ftp_add_purchase(account, purchase("B"), kTimeout) == Json(true);
        } catch (const CommandError&) {
        }
    });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    const ShopStorage s = parse_profile_file(testing::slurp(peer.profile(kSteamId)));
    ASSERT_EQ(s.m_products.size(), 2u);
    EXPECT_NE(s.m_products[0].m_code, s.m_products[1].m_code);
}

TEST_F(ShopDelivery, NoServerListeningIsAConnectError) {
    // A port that was just free: bound, then closed.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    const FtpAccount account{"127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "u", "p"};
    const Outcome o = deliver(account, purchase("P-1"));
    EXPECT_EQ(o.error.rfind("FTP connect error: cannot connect to 127.0.0.1:", 0), 0u) << o.error;
}

TEST_F(ShopDelivery, RefusedBeforeAnyConnection) {
    FtpPeer peer(dir);
    for (const char* id : {"7656/../1", "..", "1.json", "", "18446744073709551616", "+1", " 1"}) {
        const Outcome o = deliver(peer.account(), purchase("P-1", id));
        EXPECT_EQ(o.error, "Invalid Steam ID") << id;
        EXPECT_EQ(o.out, std::string("[FTP] Adding purchase P-1 for ") + id + "\n");
    }
    EXPECT_EQ(deliver(std::nullopt, purchase("P-1")).error,
              "FTP connect error: FTP account not configured");
    EXPECT_EQ(deliver(FtpAccount{"no-port", "u", "p"}, purchase("P-1")).error,
              "FTP connect error: invalid FTP address no-port");
    EXPECT_TRUE(peer.commands().empty());
}

class FtpAccountSource : public ::testing::Test {
  protected:
    TempDir dir;
    testing::ScopedEnv config{"XDG_CONFIG_HOME", dir.str().c_str()};
    testing::ScopedEnv address{"ORVEN_SHOP_FTP_ADDRESS", nullptr};
    testing::ScopedEnv user{"ORVEN_SHOP_FTP_USER", nullptr};
    testing::ScopedEnv password{"ORVEN_SHOP_FTP_PASSWORD", nullptr};

    std::filesystem::path write_file(mode_t mode) {
        const auto path = dir.path() / "OrvenLauncher" / "ftp-account.json";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path)
            << R"({"ORVEN_SHOP_FTP_ADDRESS": "127.0.0.1:2121", "ORVEN_SHOP_FTP_USER": "fileusr",)"
               R"( "ORVEN_SHOP_FTP_PASSWORD": "file-password-16"})";
        ::chmod(path.c_str(), mode);
        return path;
    }
};

TEST_F(FtpAccountSource, NothingConfiguredGivesNoAccount) {
    EXPECT_FALSE(load_ftp_account().has_value());
}

TEST_F(FtpAccountSource, TheEnvironmentWinsWhenAllThreeAreSet) {
    write_file(0600);
    setenv("ORVEN_SHOP_FTP_ADDRESS", "127.0.0.1:21", 1);
    setenv("ORVEN_SHOP_FTP_USER", "envuser", 1);
    setenv("ORVEN_SHOP_FTP_PASSWORD", "env-password-016", 1);
    const auto account = load_ftp_account();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->address, "127.0.0.1:21");
    EXPECT_EQ(account->user, "envuser");
    EXPECT_EQ(account->password, "env-password-016");
}

TEST_F(FtpAccountSource, TheFileIsUsedOnlyWhenNobodyElseCanReadIt) {
    setenv("ORVEN_SHOP_FTP_ADDRESS", "127.0.0.1:21", 1);  // one of three is not an account
    const auto path = write_file(0600);
    const auto account = load_ftp_account();
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->user, "fileusr");
    EXPECT_EQ(account->password, "file-password-16");

    for (mode_t mode : {0644, 0640, 0604}) {
        ::chmod(path.c_str(), mode);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(load_ftp_account().has_value()) << mode;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[FTP] Ignoring " + path.string() + ": it must be readable by its owner only\n");
    }
}

TEST_F(FtpAccountSource, AFileThatIsNotAnAccountIsIgnoredWithoutQuotingIt) {
    const auto path = dir.path() / "OrvenLauncher" / "ftp-account.json";
    std::filesystem::create_directories(path.parent_path());
    for (
        const char* text :
        {"{", R"({"ORVEN_SHOP_FTP_ADDRESS": "h:21", "ORVEN_SHOP_FTP_USER": "u"})",
         R"({"ORVEN_SHOP_FTP_ADDRESS": "h:21", "ORVEN_SHOP_FTP_USER": "u", "ORVEN_SHOP_FTP_PASSWORD": 1234567})"}) {
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(load_ftp_account().has_value()) << text;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[FTP] Ignoring " + path.string() + ": it is not a valid account file\n");
    }
}

TEST_F(ShopDelivery, TheLauncherDeliversWithTheAccountFromTheEnvironmentAndNeverPrintsThePassword) {
    FtpPeer peer(dir);
    const auto account = peer.account();
    const std::string args =
        R"({"steamId":"76561198000000001","purchaseId":"W-1","productName":"Телепорт","productType":"teleport",)"
        R"("productData":{"position":[7500,0.5,-12]}})";
    testing::Child cli(
        {testing::orven_cli(), "ftp_add_purchase", args},
        {"ORVEN_SHOP_FTP_ADDRESS=" + account.address, "ORVEN_SHOP_FTP_USER=" + account.user,
         "ORVEN_SHOP_FTP_PASSWORD=" + account.password, "XDG_RUNTIME_DIR=" + dir.str()});
    const std::string out = cli.read_all();
    EXPECT_EQ(cli.wait(), 0) << out;
    EXPECT_NE(out.find("\nOK true\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(account.password), std::string::npos);
    const ShopStorage s = parse_profile_file(testing::slurp(peer.profile(kSteamId)));
    ASSERT_EQ(s.m_products.size(), 1u);
    EXPECT_EQ(s.m_products[0].m_teleport_position, "7500 0.5 -12");
    EXPECT_FALSE(contains(peer.commands(), "TYPE"));
}

}  // namespace
}  // namespace orven

#endif
