#include "community/shop_delivery.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32  // the FTP server peer and orven-cli run as POSIX children
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <regex>
#include <thread>

#include "community/profile.hpp"
#include "ftp_peer.hpp"
#include "lib.hpp"
#include "support/secret_forms.hpp"
#include "util/command.hpp"

namespace orven {
namespace {

using testing::FtpPeer;
using testing::TempDir;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kProfilePath = "/profiles/OrvenShop/76561198000000001.json";
constexpr const char* kLockPath = "/profiles/OrvenShop/76561198000000001.json.lock";
// Short enough that the silent-server cases stay quick.
constexpr std::chrono::milliseconds kTimeout{1500};

Purchase purchase(const std::string& code, const std::string& steam_id = kSteamId) {
    return {
        steam_id, code, "Набор «Снайпер»", "item",
        Json::parse(
            R"({"items": [{"classname": "SVD", "quantity": 1}, {"classname": "Ammo_308Win", "quantity": 40}]})")};
}

std::string expected_file(const std::vector<std::string>& codes) {
    return testing::profile_text(codes, [](const std::string& code) { return purchase(code); });
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A STOR of the profile or of a temporary copy of it (the lock's token does not count).
bool stored_profile(const std::vector<std::string>& lines) {
    const std::string whole = std::string("STOR ") + kProfilePath;
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == whole || (l.starts_with(whole + ".") && l.ends_with(".tmp"));
    });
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

Outcome deliver(const std::optional<FtpAccount>& account, const Purchase& p,
                std::chrono::milliseconds timeout = kTimeout) {
    Outcome o;
    ::testing::internal::CaptureStdout();
    try {
        o.ok = ftp_add_purchase(account, p, timeout) == Json(true);
    } catch (const CommandError& e) {
        o.error = e.what();
    }
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

// One orven-cli delivering code for kSteamId through the peer, the account in its environment.
testing::Child cli_delivery(const FtpPeer& peer, const std::string& code,
                            const std::string& runtime_dir = "/nonexistent") {
    const auto account = peer.account();
    const std::string args = R"({"steamId":")" + std::string(kSteamId) + R"(","purchaseId":")" +
                             code +
                             R"(","productName":"Набор «Снайпер»","productType":"item",)"
                             R"("productData":{"items":[{"classname":"SVD","quantity":1},)"
                             R"({"classname":"Ammo_308Win","quantity":40}]}})";
    return testing::Child(
        {testing::orven_cli(), "ftp_add_purchase", args},
        {"ORVEN_SHOP_FTP_ADDRESS=" + account.address, "ORVEN_SHOP_FTP_USER=" + account.user,
         "ORVEN_SHOP_FTP_PASSWORD=" + account.password, "XDG_RUNTIME_DIR=" + runtime_dir});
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
    // The launcher's record of the copies it wrote: one of this test's own.
    std::string state_home = (dir.path / "state").string();
    testing::ScopedEnv state{"XDG_STATE_HOME", state_home.c_str()};
};

TEST_F(ShopDelivery, FirstPurchaseCreatesTheProfileWithTheExactCommandSequence) {
    FtpPeer peer(dir);
    const Outcome o = deliver(peer.account(), purchase("P-1"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.out, std::string("[FTP] Adding purchase P-1 for ") + kSteamId +
                         "\n[FTP] Successfully added purchase P-1 to " + kProfilePath + "\n");
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));

    const auto log = peer.commands();
    ASSERT_EQ(log.size(), 21u);
    const std::string token = log[5].substr(5);
    EXPECT_TRUE(std::regex_match(token, std::regex(std::string(kLockPath) + "/[0-9a-f]{16}")))
        << token;
    // The lock is taken before the profile is read and goes after it is written; the 550 to
    // RETR is taken for "no profile yet" only once neither the listing, MDTM nor SIZE shows
    // one; and a first profile is stored under its own name, which nothing holds, and read
    // back before it counts.
    EXPECT_EQ(log, (std::vector<std::string>{"USER orvenft",
                                             std::string("PASS ") + testing::kFtpPassword,
                                             "MKD /profiles/OrvenShop",
                                             std::string("MKD ") + kLockPath,
                                             "PASV",
                                             "STOR " + token,
                                             "PASV",
                                             "NLST /profiles/OrvenShop",
                                             "PASV",
                                             std::string("RETR ") + kProfilePath,
                                             std::string("MDTM ") + kProfilePath,
                                             std::string("SIZE ") + kProfilePath,
                                             "MDTM " + token,
                                             "PASV",
                                             std::string("STOR ") + kProfilePath,
                                             std::string("SIZE ") + kProfilePath,
                                             "PASV",
                                             std::string("RETR ") + kProfilePath,
                                             "DELE " + token,
                                             std::string("RMD ") + kLockPath,
                                             "QUIT"}));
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
    EXPECT_FALSE(stored_profile(last));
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
        EXPECT_FALSE(stored_profile(peer.commands()));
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
        {"rnto-over-553,stor-profile-half,dele-drop", "[FTP] Could not remove "},
        // Only a server without renames gets the file written in place, and the log says so.
        {"no-rename",
         "[FTP] The server cannot rename /profiles/OrvenShop/76561198000000001.json (502 Command "
         "not implemented.); writing it in place"},
        // A refusal of any kind (pure-ftpd -G and vsftpd's cmds_denied answer 550) is the same.
        {"rnfr-550", "writing it in place"},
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
        EXPECT_NE(
            o.out.find(std::string("[FTP] Successfully added purchase P-2 to ") + kProfilePath),
            std::string::npos)
            << o.out;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2"}));
        const bool plain = !std::string(c.fault).starts_with("rnto-over");
        EXPECT_EQ(has_line(peer.commands(), std::string("STOR ") + kProfilePath), plain);
        if (std::string(c.fault).find("dele-drop") == std::string::npos) {
            EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
                      (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
        }
    }
}

TEST_F(ShopDelivery, ARenameIntoPlaceThatFailsPutsTheOldProfileBack) {
    FtpPeer peer(dir, "rnto-over-553,rnto-tmp-451");
    const std::string old_text = expected_file({"P-1"});
    write_profile(peer, old_text);
    const Outcome o = deliver(peer.account(), purchase("P-2"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(
        o.error,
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
        // No profile, and the listing shows none: the first product is written, but a server
        // that hands out no file cannot show that it landed whole, so it does not count.
        TempDir run;
        FtpPeer peer(run, "retr-550");
        std::filesystem::create_directories(peer.profile(kSteamId).parent_path());
        std::ofstream(peer.profile("76561198000000002")) << expected_file({"X"});
        const Outcome o = deliver(peer.account(), purchase("P-1"));
        EXPECT_EQ(o.error, std::string("FTP write error: ") + kProfilePath +
                               " reads back refused: 550 Permission denied. after " +
                               std::to_string(expected_file({"P-1"}).size()) + " were written");
        EXPECT_TRUE(has_line(peer.commands(), std::string("STOR ") + kProfilePath));
        EXPECT_FALSE(std::filesystem::exists(peer.profile(kSteamId)));
    }
    {
        // No profile, but no listing either: nothing is written.
        TempDir run;
        FtpPeer peer(run, "retr-550,listing-451");
        const Outcome o = deliver(peer.account(), purchase("P-1"));
        EXPECT_EQ(
            o.error,
            "FTP read error: RETR refused: 550 Permission denied.; could not tell whether the "
            "file is there: LIST refused: 451 Requested action aborted: local error in "
            "processing.");
        EXPECT_FALSE(std::filesystem::exists(peer.profile(kSteamId)));
        EXPECT_FALSE(stored_profile(peer.commands()));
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
        // Each command has twice the wait time in all, however the bytes trickle in, and a
        // listing that never ends is cut off.
        {"greeting-trickle", "FTP connect error: no answer to the connection within 3000 ms"},
        {"retr-trickle", "FTP read error: no answer to RETR within 3000 ms"},
        {"nlst-endless", "FTP read error: NLST sent more than 4194304 bytes"},
        {"retr-truncate", "FTP read error: RETR refused: 426 "},
        // A profile the server will not hand out is not a missing one.
        {"retr-550",
         "FTP read error: RETR refused: 550 Permission denied.; the file is there but could not be "
         "read"},
        // Without a listing, MDTM still tells.
        {"retr-550,listing-451",
         "FTP read error: RETR refused: 550 Permission denied.; the file is there but could not be "
         "read"},
        // A failed upload takes its temporary file along.
        {"stor-half", "FTP write error: STOR refused: 426 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir run;
        FtpPeer peer(run, c.fault);
        const std::string old_text = expected_file({"P-1"});
        write_profile(peer, old_text);
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = deliver(peer.account(), purchase("P-2"));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error.rfind(c.prefix, 0), 0u) << o.error;
        EXPECT_LT(took, 3 * kTimeout);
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

// A server that echoes the password, whole, URL-encoded in each way or split over its lines:
// neither the log nor the answer shows it in any form, whether the login was refused (the
// answer quotes the reply) or the delivery went on (the log quotes a refused MKD).
TEST_F(ShopDelivery, ThePasswordIsNeverWrittenInAnyForm) {
    const std::string password = "Мой пароль/p@ss+%1";
    const struct {
        const char* what;
        std::string sent;
        bool delivered;
    } cases[] = {
        {"a refused login", "Чужой пароль/x@y+%2", false},
        {"refused folders on the way", password, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        FtpPeer peer(run, "echo-password", password);
        // The shop's folder is there already: every MKD is refused.
        std::filesystem::create_directories(peer.profile(kSteamId).parent_path());
        const Outcome o = deliver(peer.account(c.sent), purchase("P-1"));
        EXPECT_EQ(o.ok, c.delivered) << o.error;
        const std::string& quoting = c.delivered ? o.out : o.error;
        EXPECT_NE(quoting.find("***"), std::string::npos) << quoting;
        for (const auto& [form, text] : test::secret_forms(c.sent)) {
            EXPECT_EQ(o.error.find(text), std::string::npos) << form << ": " << o.error;
            EXPECT_EQ(o.out.find(text), std::string::npos) << form << ": " << o.out;
        }
    }
}

TEST_F(ShopDelivery, TheDataConnectionGoesToTheControlPeerWhateverPasvNames) {
    FtpPeer peer(dir, "pasv-elsewhere");
    const Outcome o = deliver(peer.account(), purchase("P-1"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));
}

// Two launchers, not two threads of one: only what the server holds can keep them apart. The
// server takes a second over each RETR, so both downloads would overlap without the lock.
TEST_F(ShopDelivery, TwoLaunchersBuyingForOnePlayerAtOnceKeepBothProducts) {
    FtpPeer peer(dir, "retr-slow");
    write_profile(peer, expected_file({"P-1"}));
    testing::Child a = cli_delivery(peer, "A");
    testing::Child b = cli_delivery(peer, "B");
    const std::string out_a = a.read_all();
    const std::string out_b = b.read_all();
    EXPECT_EQ(a.wait(), 0) << out_a;
    EXPECT_EQ(b.wait(), 0) << out_b;
    EXPECT_NE(out_a.find("\nOK true\n"), std::string::npos) << out_a;
    EXPECT_NE(out_b.find("\nOK true\n"), std::string::npos) << out_b;
    const ShopStorage s = parse_profile_file(testing::slurp(peer.profile(kSteamId)));
    std::vector<std::string> codes;
    for (const auto& p : s.m_products) codes.push_back(p.m_code);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0], "P-1");
    std::sort(codes.begin() + 1, codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"P-1", "A", "B"}));
    EXPECT_FALSE(std::filesystem::exists(peer.root() / "profiles/OrvenShop" /
                                         (std::string(kSteamId) + ".json.lock")));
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

// The whole launcher process, measured: a huge profile, or one nested without end, is refused
// after a bounded read with bounded memory.
TEST_F(ShopDelivery, AHugeOrDeeplyNestedProfileIsRefusedInBoundedMemory) {
    const struct {
        std::size_t bytes;
        const char* error;
    } cases[] = {
        {64u << 20, "FTP read error: RETR sent more than 4194304 bytes"},
        {(4u << 20) - 1, "Invalid profile file /profiles/OrvenShop/76561198000000001.json: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TempDir run;
        FtpPeer peer(run);
        const std::string stored(c.bytes, '[');
        write_profile(peer, stored);
        testing::Child cli = cli_delivery(peer, "P-2", run.str());
        const std::string out = cli.read_all();
        struct rusage usage {};
        EXPECT_EQ(cli.wait(&usage), 1) << out;
        EXPECT_NE(out.find(std::string("ERR ") + c.error), std::string::npos) << out;
        EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at the peak";
        EXPECT_EQ(std::filesystem::file_size(peer.profile(kSteamId)), c.bytes);
    }
}

TEST_F(ShopDelivery, AServerThatAnswersNlst450StillListsThroughList) {
    FtpPeer peer(dir, "nlst-450");
    ASSERT_TRUE(deliver(peer.account(), purchase("P-1")).ok);
    const Outcome o = deliver(peer.account(), purchase("P-2"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2"}));
    EXPECT_TRUE(has_line(peer.commands(), "LIST /profiles/OrvenShop"));
}

// An old profile moved aside with no profile beside it is the profile; it is never taken for
// a missing one. Copies this launcher did not write stay, whatever they hold: another writer
// may be about to put one in place.
TEST_F(ShopDelivery, WhatABrokenDeliveryLeftIsPutBack) {
    const std::string name = std::string(kSteamId) + ".json";
    const std::string aside = name + ".0123456789abcdef.old";
    const std::string temp = name + ".fedcba9876543210.tmp";
    const struct {
        const char* fault;
        std::vector<std::string> files;  // in the shop folder before the delivery
        std::string error;               // empty: delivered
        std::vector<std::string> codes;  // the profile's, or the aside copy's on an error
        std::vector<std::string> after;  // the shop folder after
    } cases[] = {
        {"none",
         {aside, temp, name + ".backup"},
         "",
         {"P-1", "P-2"},
         {name, name + ".backup", temp}},
        {"none", {name, aside}, "", {"P-1", "P-2"}, {name, aside}},
        {"no-rename",
         {aside},
         "FTP read error: RETR refused: 550 No such file or directory.; could not put "
         "/profiles/OrvenShop/" +
             aside + " back: RNFR refused: 502 Command not implemented.",
         {"P-1"},
         {aside}},
        {"none",
         {aside, name + ".1111111111111111.old"},
         "FTP read error: RETR refused: 550 No such file or directory.; 2 aside copies and no "
         "profile: which one holds it is not clear",
         {"P-1"},
         {aside, name + ".1111111111111111.old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault + (" " + c.files.front()));
        TempDir run;
        FtpPeer peer(run, c.fault);
        const auto folder = peer.profile(kSteamId).parent_path();
        std::filesystem::create_directories(folder);
        for (const auto& f : c.files)
            std::ofstream(folder / f, std::ios::binary) << expected_file({"P-1"});
        const Outcome o = deliver(peer.account(), purchase("P-2"));
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.ok, c.error.empty());
        const auto shown = c.error.empty() ? folder / name : folder / aside;
        EXPECT_EQ(testing::slurp(shown), expected_file(c.codes));
        auto after = files_in(folder);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, std::vector<std::filesystem::path>(c.after.begin(), c.after.end()));
    }
}

// The connection drops right after the old profile went aside: the broken delivery removes its
// lock over a fresh connection, the next one finds the aside copy, and nothing is lost.
TEST_F(ShopDelivery, ADroppedConnectionAfterTheAsideRenameLosesNothing) {
    FtpPeer peer(dir, "rnto-over-553,drop-after-aside");
    write_profile(peer, expected_file({"P-1"}));
    const std::chrono::milliseconds quick{500};
    const Outcome broken = deliver(peer.account(), purchase("P-2"), quick);
    EXPECT_EQ(broken.error, "FTP write error: the server closed the connection");
    ASSERT_FALSE(std::filesystem::exists(peer.profile(kSteamId)));

    const Outcome next = deliver(peer.account(), purchase("P-3"), quick);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_NE(next.out.find("[FTP] Put /profiles/OrvenShop/76561198000000001.json."),
              std::string::npos)
        << next.out;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-3"}));
    EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
}

// Copies of ours beside the profile, as broken deliveries leave them.
std::filesystem::path copy_path(const std::filesystem::path& folder, std::size_t i) {
    return folder / (std::string(kSteamId) + ".json.000000000000000" + std::to_string(i) + ".tmp");
}

void put_copies(const std::filesystem::path& folder, const std::vector<std::string>& copies) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
        std::ofstream(copy_path(folder, i), std::ios::binary) << copies[i];
    }
}

// The profile text as a write cut right after the code of `code` leaves it.
std::string cut_after_code(const std::string& text, const std::string& code) {
    return text.substr(0, text.find("\"m_name\"", text.find("\"" + code + "\"")));
}

std::vector<std::filesystem::path> temps_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& f : files_in(folder)) {
        if (f.extension() == ".tmp") out.push_back(f);
    }
    return out;
}

std::string copy_name(std::size_t i) {
    return std::string(kProfilePath) + ".000000000000000" + std::to_string(i) + ".tmp";
}

std::vector<std::filesystem::path> sorted_files_in(const std::filesystem::path& folder) {
    auto out = files_in(folder);
    std::sort(out.begin(), out.end());
    return out;
}

// Where the server refuses the empty APPE (as proftpd does by default) or renames, the profile
// is written in place. A write there cut short, with a word or without, puts back what the
// profile held; where that is cut as well, the copy of the write stays beside it, and the next
// delivery puts back what the profile held before it goes on. The product of the failed
// delivery is never among them, unless that is the one asked for again.
TEST_F(ShopDelivery, AWriteInPlaceCutShortPutsBackWhatTheProfileHeld) {
    const std::string cut_error =
        "FTP write error: STOR refused: 426 Connection closed; transfer aborted.";
    const std::string short_error =
        std::string("FTP write error: ") + kProfilePath + " reads back ";
    const struct {
        const char* cut;
        const std::string& error;
        const char* next_server;
        const char* next_code;
        std::vector<std::string> after;
    } cases[] = {
        {"appe-451,stor-cut", cut_error, "appe-451", "P-3", {"P-1", "P-3"}},
        {"appe-451,stor-cut", cut_error, "none", "P-3", {"P-1", "P-3"}},
        // The shop asking again for the purchase that failed gets it, once.
        {"appe-451,stor-cut", cut_error, "appe-451", "P-2", {"P-1", "P-2"}},
        // A cut the server did not notice shows when the profile is read back.
        {"appe-451,stor-short", short_error, "appe-451", "P-3", {"P-1", "P-3"}},
        {"no-rename,stor-short", short_error, "no-rename", "P-2", {"P-1", "P-2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cut) + " then " + c.next_server + " " + c.next_code);
        TempDir run;
        std::filesystem::path folder;
        {
            FtpPeer peer(run, c.cut);
            folder = peer.profile(kSteamId).parent_path();
            write_profile(peer, expected_file({"P-1"}));
            const Outcome o = deliver(peer.account(), purchase("P-2"));
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
            EXPECT_NE(o.error.find("; putting back what it held failed too ("), std::string::npos)
                << o.error;
            // The put-back is cut too: a start of what the profile held.
            const std::string left = testing::slurp(peer.profile(kSteamId));
            EXPECT_LT(left.size(), expected_file({"P-1"}).size());
            EXPECT_EQ(expected_file({"P-1"}).rfind(left, 0), 0u);
            const auto temps = temps_in(folder);
            ASSERT_EQ(temps.size(), 1u);
            EXPECT_EQ(testing::slurp(folder / temps.front()), expected_file({"P-1", "P-2"}));
            EXPECT_FALSE(contains(peer.commands(), "QUIT"));
        }
        FtpPeer peer(run, c.next_server);
        const Outcome o = deliver(peer.account(), purchase(c.next_code));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_NE(o.out.find(std::string("[FTP] Put back what ") + kProfilePath +
                             " held before the cut write of " + kProfilePath + "."),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file(c.after));
        EXPECT_EQ(files_in(folder),
                  (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
    }
}

// A write in place cut before its first byte leaves an empty profile, which every copy would
// fit: only the launcher that recorded writing the copy puts the profile back from it.
TEST_F(ShopDelivery, AnEmptiedProfileIsMendedOnlyByTheLauncherThatWroteTheCopy) {
    std::filesystem::path folder;
    {
        FtpPeer peer(dir, "appe-451,stor-cut-empty");
        folder = peer.profile(kSteamId).parent_path();
        write_profile(peer, expected_file({"P-1"}));
        EXPECT_FALSE(deliver(peer.account(), purchase("P-2")).ok);
        ASSERT_EQ(std::filesystem::file_size(peer.profile(kSteamId)), 0u);
    }
    const auto temps = temps_in(folder);
    ASSERT_EQ(temps.size(), 1u);
    {
        // Another launcher, or this one without its records.
        TempDir other;
        testing::ScopedEnv other_state("XDG_STATE_HOME", other.str().c_str());
        FtpPeer peer(dir);
        const Outcome o = deliver(peer.account(), purchase("P-3"));
        EXPECT_EQ(o.error.rfind(std::string("Invalid profile file ") + kProfilePath + ": ", 0), 0u)
            << o.error;
        EXPECT_TRUE(
            o.error.ends_with("; it is empty, and no copy beside it is one this launcher wrote: " +
                              std::string(SHOP_PROFILE_DIR) + "/" + temps.front().string()))
            << o.error;
        EXPECT_EQ(std::filesystem::file_size(peer.profile(kSteamId)), 0u);
        EXPECT_EQ(temps_in(folder), temps);
    }
    FtpPeer peer(dir);
    const Outcome o = deliver(peer.account(), purchase("P-3"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-3"}));
    EXPECT_EQ(files_in(folder),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
}

// A cut the server answers with 226 shows only when the copy or the new profile is read back:
// the delivery fails, the profile stays as it was (a new player has none), and the next one
// holds every product delivered before and its own.
TEST_F(ShopDelivery, AWriteCutShortWithoutAWordNeverCounts) {
    const struct {
        const char* fault;
        std::vector<std::string> before;  // the profile's products; none: no profile yet
        std::string cut_file;             // what reads back short
    } cases[] = {
        {"stor-short-tmp", {"P-1"}, std::string(kProfilePath) + "."},  // the rename road
        {"stor-short", {}, kProfilePath},                              // a first profile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir run;
        std::filesystem::path folder;
        {
            FtpPeer peer(run, c.fault);
            folder = peer.profile(kSteamId).parent_path();
            if (!c.before.empty()) write_profile(peer, expected_file(c.before));
            const Outcome o = deliver(peer.account(), purchase("P-2"));
            EXPECT_EQ(o.error.rfind("FTP write error: " + c.cut_file, 0), 0u) << o.error;
            EXPECT_NE(o.error.find(" reads back "), std::string::npos) << o.error;
            if (c.before.empty()) {
                EXPECT_TRUE(files_in(folder).empty());
            } else {
                EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file(c.before));
                EXPECT_EQ(files_in(folder),
                          (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
            }
            EXPECT_FALSE(contains(peer.commands(), "QUIT"));
        }
        FtpPeer peer(run);
        ASSERT_TRUE(deliver(peer.account(), purchase("P-3")).ok);
        auto after = c.before;
        after.push_back("P-3");
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file(after));
    }
}

// Only a cut write of a copy mends a profile: one whose every byte starts the copy's text, or
// the text the profile held before it. A stale copy beside it, with older products and one the
// shop has taken back since, fits neither and is never put in the profile's place.
TEST_F(ShopDelivery, ACutProfileIsMendedOnlyFromTheCopyOfTheWriteThatCutIt) {
    const std::string three = expected_file({"P-1", "P-2", "P-3"});
    const std::string two = expected_file({"P-1", "P-2"});
    const std::string stale = expected_file({"P-1", "REFUNDED"});
    const struct {
        const char* what;
        std::string profile;
        std::vector<std::string> copies;
    } cases[] = {
        {"a cut of the copy's text", cut_after_code(three, "P-2"), {stale, three}},
        {"a cut of what the profile held before", two.substr(0, two.size() - 3), {three, stale}},
        {"a cut in the middle of a code", three.substr(0, three.find("\"P-2\"") + 3), {three}},
        {"in the line ends of a server in ASCII mode",
         std::regex_replace(cut_after_code(three, "P-2"), std::regex("\n"), "\r\n"),
         {three}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        FtpPeer peer(run, "appe-451");
        write_profile(peer, c.profile);
        const auto folder = peer.profile(kSteamId).parent_path();
        put_copies(folder, c.copies);
        const Outcome o = deliver(peer.account(), purchase("P-4"));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2", "P-4"}));
        // Neither copy is this launcher's to remove.
        for (std::size_t i = 0; i < c.copies.size(); ++i) {
            EXPECT_EQ(testing::slurp(copy_path(folder, i)), c.copies[i]);
        }
    }
}

// Without a copy whose cut write the broken profile is, the profile and every copy stay as
// they are, and the answer names the profile and the copies.
TEST_F(ShopDelivery, ABrokenProfileWithoutTheCopyOfItsWriteStaysAsItIs) {
    const std::string three = expected_file({"P-1", "P-2", "P-3"});
    const std::string three_cut = cut_after_code(three, "P-2");
    std::string broken_inside = three;
    broken_inside[broken_inside.rfind(',', broken_inside.find("\"m_type\""))] = ';';
    const std::string not_of_0 = "; it is not a cut write of " + copy_name(0);
    const struct {
        const char* what;
        std::string profile;
        std::vector<std::string> copies;
        std::string ending;  // of the error
    } cases[] = {
        {"no copy", three_cut, {}, ""},
        {"a stale copy, with a product taken back",
         three_cut,
         {expected_file({"P-1", "REFUNDED"})},
         not_of_0},
        {"a copy without the last product shown", three_cut, {expected_file({"P-1"})}, not_of_0},
        {"a copy cut itself", three_cut, {three_cut}, not_of_0},
        {"a code cut short that the copy does not continue",
         three.substr(0, three.find("\"P-2\"") + 3),
         {expected_file({"P-1", "X-2", "X-3"})},
         not_of_0},
        {"copies that fit with different products",
         three.substr(0, three.find("\"P-1\"")),
         {expected_file({"P-1", "A", "X"}), expected_file({"P-1", "B", "X"})},
         "; it fits copies that held different products: " + copy_name(0) + ", " + copy_name(1)},
        // An empty profile fits every copy: one this launcher did not write is not trusted.
        {"empty",
         "",
         {three},
         "; it is empty, and no copy beside it is one this launcher wrote: " + copy_name(0)},
        // Broken, not cut: what comes after the fault may be anything.
        {"broken inside", broken_inside, {expected_file({"P-1", "P-2", "P-3", "P-4"})}, not_of_0},
        {"whole but not a profile",
         "{\"m_products\": [[\"P-1\", \"n\", \"item\", [[\"AKM\", 2147483648]], null, \"\"]]}",
         {expected_file({"P-1", "P-2"})},
         not_of_0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        FtpPeer peer(run, "appe-451");
        write_profile(peer, c.profile);
        const auto folder = peer.profile(kSteamId).parent_path();
        put_copies(folder, c.copies);
        const auto before = sorted_files_in(folder);
        const Outcome o = deliver(peer.account(), purchase("P-4"));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error.rfind(std::string("Invalid profile file ") + kProfilePath + ": ", 0), 0u)
            << o.error;
        EXPECT_TRUE(o.error.ends_with(c.ending)) << o.error;
        if (c.ending.empty()) {
            EXPECT_EQ(o.error.find("; it "), std::string::npos) << o.error;
        }
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), c.profile);
        EXPECT_EQ(sorted_files_in(folder), before);
        for (std::size_t i = 0; i < c.copies.size(); ++i) {
            EXPECT_EQ(testing::slurp(copy_path(folder, i)), c.copies[i]);
        }
        EXPECT_FALSE(stored_profile(peer.commands()));
        EXPECT_FALSE(contains(peer.commands(), "QUIT"));
    }
}

// A copy this launcher left behind goes once the profile holds what it held; another writer's
// stays beside a whole profile, as it may be on its way into place.
TEST_F(ShopDelivery, OnlyOurOwnCopiesAreRemoved) {
    const std::string other = expected_file({"P-1", "OTHER"});
    const std::chrono::milliseconds quick{500};
    std::filesystem::path folder;
    {
        // The old profile goes aside, the new one in, and the connection drops at the DELE of
        // the aside copy: delivered, with the copy left.
        FtpPeer peer(dir, "rnto-over-553,dele-drop");
        folder = peer.profile(kSteamId).parent_path();
        write_profile(peer, expected_file({"P-1"}));
        put_copies(folder, {other});
        const Outcome o = deliver(peer.account(), purchase("P-2"), quick);
        ASSERT_TRUE(o.ok) << o.error;
        const auto left = files_in(folder);
        EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                [](const auto& f) { return f.extension() == ".old"; }),
                  1);
    }
    FtpPeer peer(dir);
    // The lock the dropped connections left is stale by now, or soon.
    const Outcome o = deliver(peer.account(), purchase("P-3"), quick);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2", "P-3"}));
    EXPECT_EQ(sorted_files_in(folder),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json",
                                                  copy_path(folder, 0).filename()}));
    EXPECT_EQ(testing::slurp(copy_path(folder, 0)), other);
}

TEST_F(ShopDelivery, TheLockOnTheServerWaitsForItsHolderAndOutlivesNoCrash) {
    const std::chrono::milliseconds quick{500};
    const auto lock_dir = [](const FtpPeer& peer) {
        return peer.root() / "profiles" / "OrvenShop" / (std::string(kSteamId) + ".json.lock");
    };
    {
        // A launcher that died holding it: the lock goes once it has not changed for a while.
        TempDir run;
        FtpPeer peer(run);
        std::filesystem::create_directories(lock_dir(peer));
        std::ofstream(lock_dir(peer) / "00112233aabbccdd");
        const Outcome o = deliver(peer.account(), purchase("P-1"), quick);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_NE(o.out.find(std::string("[FTP] Removed the stale lock ") + kLockPath),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(lock_dir(peer)));
    }
    {
        // A holder that keeps changing it is alive: the delivery gives up and writes nothing.
        TempDir run;
        FtpPeer peer(run);
        write_profile(peer, expected_file({"P-1"}));
        std::filesystem::create_directories(lock_dir(peer));
        std::atomic<bool> stop{false};
        std::thread holder([&] {
            for (int i = 0; !stop; ++i) {
                std::ofstream(lock_dir(peer) / ("token" + std::to_string(i)));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::filesystem::remove(lock_dir(peer) / ("token" + std::to_string(i)));
            }
        });
        const Outcome o = deliver(peer.account(), purchase("P-2"), quick);
        stop = true;
        holder.join();
        EXPECT_EQ(o.error, std::string("FTP read error: another delivery for this player holds ") +
                               kLockPath);
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));
    }
    {
        // A server that will not make the folder cannot lock: the delivery goes on without.
        TempDir run;
        FtpPeer peer(run, "mkd-550");
        std::filesystem::create_directories(peer.profile(kSteamId).parent_path());
        const Outcome o = deliver(peer.account(), purchase("P-1"));
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_NE(o.out.find(std::string("[FTP] Going on without a lock: MKD ") + kLockPath +
                             " refused: 550 Permission denied."),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1"}));
    }
}

// Where the server refuses DELE, every lock token stays: the holder marks its own released by
// a rename, and a stale one is taken over the same way; without renames either, a stale lock
// is gone round once its time is up. Answers the lock does not rely on (502 to MDTM, a
// multi-line 227) take nothing away. Whichever: the next delivery gets through, and waits
// (turns at the MKD of the lock) only where a stale lock has to age first.
TEST_F(ShopDelivery, NoLockStrandsAPlayerWhateverTheServerRefuses) {
    const std::chrono::milliseconds quick{500};
    const struct {
        const char* fault;
        bool crashed_holder;        // a launcher that died left its token in the lock
        std::array<bool, 2> waits;  // whether each delivery had to wait
        const char* log;            // a line of either delivery
        bool lock_left;             // the lock folder stays (with a free mark)
    } cases[] = {
        {"dele-550", false, {false, false}, ".free marks it released", true},
        {"dele-550", true, {true, false}, "[FTP] Took over the stale lock ", true},
        {"dele-550,no-rename",
         false,
         {false, true},
         "[FTP] Going on without a lock: the stale lock ",
         true},
        {"mdtm-502", false, {false, false}, "", false},
        {"pasv-multiline", false, {false, false}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.crashed_holder ? " after a crash" : ""));
        TempDir run;
        FtpPeer peer(run, c.fault);
        const auto lock_dir =
            peer.root() / "profiles" / "OrvenShop" / (std::string(kSteamId) + ".json.lock");
        write_profile(peer, expected_file({"P-1"}));
        if (c.crashed_holder) {
            std::filesystem::create_directories(lock_dir);
            std::ofstream(lock_dir / "00112233aabbccdd");
        }
        std::string out;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t before = peer.commands().size();
            const Outcome o = deliver(peer.account(), purchase(i == 0 ? "A" : "B"), quick);
            ASSERT_TRUE(o.ok) << i << ": " << o.error;
            out += o.out;
            const auto log = peer.commands();
            const auto turns = std::count(log.begin() + static_cast<long>(before), log.end(),
                                          std::string("MKD ") + kLockPath);
            EXPECT_EQ(turns > 1, c.waits[i]) << i << ": " << turns << " turns";
        }
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
        EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "A", "B"}));
        EXPECT_EQ(std::filesystem::exists(lock_dir), c.lock_left);
        if (c.lock_left && std::string(c.fault) == "dele-550") {
            const auto left = files_in(lock_dir);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.front().extension(), ".free");
        }
    }
}

TEST_F(ShopDelivery, AProfileTheServerWillNotLetUsWriteIsNeverReplaced) {
    FtpPeer peer(dir, "profile-readonly");
    const std::string old_text = expected_file({"P-1"});
    write_profile(peer, old_text);
    const Outcome o = deliver(peer.account(), purchase("P-2"));
    EXPECT_EQ(o.error, "FTP write error: STOR refused: 550 Permission denied.");
    EXPECT_NE(o.out.find("[FTP] APPE refused: 550 Permission denied.; writing"), std::string::npos)
        << o.out;
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), old_text);
    EXPECT_FALSE(contains(peer.commands(), "RNFR"));
    EXPECT_EQ(files_in(peer.profile(kSteamId).parent_path()),
              (std::vector<std::filesystem::path>{std::string(kSteamId) + ".json"}));
}

// The delivery runs on a worker: while the server takes its time over RETR, the dispatcher
// answers a synchronous call at once.
TEST_F(ShopDelivery, ASlowDeliveryNeverHoldsUpTheDispatcher) {
    using Clock = std::chrono::steady_clock;
    FtpPeer peer(dir, "retr-slow");
    write_profile(peer, expected_file({"P-1"}));
    const auto account = peer.account();
    testing::ScopedEnv config("XDG_CONFIG_HOME", dir.str().c_str());
    testing::ScopedEnv address("ORVEN_SHOP_FTP_ADDRESS", account.address.c_str());
    testing::ScopedEnv user("ORVEN_SHOP_FTP_USER", account.user.c_str());
    testing::ScopedEnv password("ORVEN_SHOP_FTP_PASSWORD", account.password.c_str());
    AppState state(Settings{"g", "m", "s", "n"});
    const Purchase p = purchase("P-2");

    std::promise<std::pair<bool, Json>> delivered;
    CommandCall buy;
    buy.name = "ftp_add_purchase";
    buy.state = &state;
    buy.body = {{"steamId", p.steam_id},
                {"purchaseId", p.purchase_id},
                {"productName", p.product_name},
                {"productType", p.product_type},
                {"productData", p.product_data}};
    buy.respond = [&](bool ok, const Json& v) { delivered.set_value({ok, v}); };
    auto answer = delivered.get_future();
    const auto start = Clock::now();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(invoke_handler(std::move(buy)));

    std::optional<Clock::duration> settings_after;
    CommandCall get;
    get.name = "get_settings";
    get.state = &state;
    get.respond = [&](bool, const Json&) { settings_after = Clock::now() - start; };
    ASSERT_TRUE(invoke_handler(std::move(get)));
    ASSERT_TRUE(settings_after.has_value());
    EXPECT_LT(*settings_after, std::chrono::milliseconds(500));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    (void)::testing::internal::GetCapturedStdout();
    const auto [ok, value] = answer.get();
    EXPECT_TRUE(ok) << value.dump();
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(testing::slurp(peer.profile(kSteamId)), expected_file({"P-1", "P-2"}));
}

class FtpAccountSource : public ::testing::Test {
  protected:
    TempDir dir;
    testing::ScopedEnv config{"XDG_CONFIG_HOME", dir.str().c_str()};
    testing::ScopedEnv address{"ORVEN_SHOP_FTP_ADDRESS", nullptr};
    testing::ScopedEnv user{"ORVEN_SHOP_FTP_USER", nullptr};
    testing::ScopedEnv password{"ORVEN_SHOP_FTP_PASSWORD", nullptr};

    std::filesystem::path write_file(mode_t mode) {
        const auto path = dir.path / "OrvenLauncher" / "ftp-account.json";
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
    const auto path = dir.path / "OrvenLauncher" / "ftp-account.json";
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
