// Deliveries against the FTP servers that game hosts run: vsftpd, proftpd and pure-ftpd, each
// started here on 127.0.0.1 with a config of its own (tests/peers/ftp/real_server.py).

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "community/profile.hpp"
#include "community/shop_delivery.hpp"
#include "ftp_peer.hpp"
#include "util/command.hpp"

namespace orven {
namespace {

using testing::TempDir;

constexpr const char* kSteamId = "76561198000000003";
constexpr const char* kPassword = "S3cret-Pass-0001";
// Generous: pure-ftpd hashes the password with a slow function, and the machine may be busy.
constexpr std::chrono::milliseconds kTimeout{10000};

class RealServer {
  public:
    // `options`: "--no-rename", "--no-overwrite", "--cut-in-place reset", "--cut-copy close"
    // (real_server.py).
    RealServer(const TempDir& dir, const std::string& server,
               const std::vector<std::string>& options = {})
        : root_(dir.path / "root"), child_(argv(dir, server, options)) {
        const std::string line = child_.read_line(std::chrono::seconds(30));
        if (line.rfind("SKIP ", 0) == 0) {
            skipped_ = line.substr(5);
            return;
        }
        std::istringstream in(line);
        std::string word;
        in >> word >> port_ >> uid_ >> gid_ >> user_;
        if (word != "READY" || port_ == 0) throw std::runtime_error("the server said: " + line);
    }

    const std::string& skipped() const { return skipped_; }
    FtpAccount account(const std::string& password = kPassword) const {
        return {"127.0.0.1:" + std::to_string(port_), user_, password};
    }
    std::filesystem::path folder() const { return root_ / "profiles" / "OrvenShop"; }
    std::filesystem::path profile() const { return folder() / (std::string(kSteamId) + ".json"); }

    // A profile as the game server left it: owned by the FTP account, or by another one.
    void put_profile(const std::string& text, mode_t mode, bool foreign = false) const {
        std::filesystem::create_directories(folder());
        (void)::chown(folder().c_str(), uid_, gid_);
        std::ofstream(profile(), std::ios::binary) << text;
        (void)::chown(profile().c_str(), foreign ? 0 : uid_, foreign ? 0 : gid_);
        ::chmod(profile().c_str(), mode);
    }

  private:
    static std::vector<std::string> argv(const TempDir& dir, const std::string& server,
                                         const std::vector<std::string>& options) {
        std::vector<std::string> out = {"/usr/bin/python3",
                                        testing::peer_script("ftp/real_server.py"),
                                        "--server",
                                        server,
                                        "--dir",
                                        dir.str(),
                                        "--user",
                                        "orvenft",
                                        "--password",
                                        kPassword};
        out.insert(out.end(), options.begin(), options.end());
        return out;
    }

    std::filesystem::path root_;
    testing::Child child_;
    std::string skipped_;
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string user_;
};

Purchase purchase(const std::string& code) {
    return {kSteamId, code, "Аптечка", "item",
            Json::parse(R"({"items": [{"classname": "FirstAidKit", "quantity": 2}]})")};
}

std::string file_of(const std::vector<std::string>& codes) {
    return testing::profile_text(codes, purchase);
}

// Some servers send the file in ASCII mode (no TYPE is sent): LF may come back as CRLF.
std::vector<std::string> codes_in(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& p : parse_profile_file(testing::slurp(path)).m_products)
        out.push_back(p.m_code);
    return out;
}

std::string deliver(const FtpAccount& account, const std::string& code,
                    std::chrono::milliseconds timeout = kTimeout) {
    ::testing::internal::CaptureStdout();
    std::string error;
    try {
        EXPECT_EQ(ftp_add_purchase(account, purchase(code), timeout), Json(true));
    } catch (const CommandError& e) {
        error = e.what();
    }
    (void)::testing::internal::GetCapturedStdout();
    return error;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

const char* const kServers[] = {"vsftpd", "proftpd", "pure-ftpd"};

class RealFtpServers : public ::testing::TestWithParam<const char*> {
  protected:
    TempDir dir;
};

// First, later and duplicate purchases and a wrong password, with renaming allowed and with
// renaming disabled by the server's own setting (which answers 550, not 502).
TEST_P(RealFtpServers, DeliveriesLandWhetherOrNotTheServerRenames) {
    for (const bool no_rename : {false, true}) {
        SCOPED_TRACE(no_rename ? "renaming disabled" : "renaming allowed");
        TempDir run;
        RealServer server(
            run, GetParam(),
            no_rename ? std::vector<std::string>{"--no-rename"} : std::vector<std::string>{});
        if (!server.skipped().empty()) GTEST_SKIP() << server.skipped();

        EXPECT_EQ(deliver(server.account(), "P-1"), "");
        EXPECT_EQ(testing::slurp(server.profile()), file_of({"P-1"}));
        // The mode the profile was given stays, whatever the server's umask for new files.
        ::chmod(server.profile().c_str(), 0644);
        EXPECT_EQ(deliver(server.account(), "P-2"), "");
        EXPECT_EQ(codes_in(server.profile()), (std::vector<std::string>{"P-1", "P-2"}));
        struct stat st {};
        ASSERT_EQ(::stat(server.profile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        const auto written = std::filesystem::last_write_time(server.profile());
        EXPECT_EQ(deliver(server.account(), "P-1"), "");
        EXPECT_EQ(std::filesystem::last_write_time(server.profile()), written);
        EXPECT_EQ(codes_in(server.profile()), (std::vector<std::string>{"P-1", "P-2"}));

        // PAM and pure-ftpd hold a refused login back for a few seconds.
        const std::string refused =
            deliver(server.account("Wrong-Pass-00009"), "P-3", std::chrono::seconds(20));
        EXPECT_EQ(refused.rfind("FTP login error: PASS refused: 530", 0), 0u) << refused;
        EXPECT_EQ(names_in(server.folder()),
                  (std::vector<std::string>{std::string(kSteamId) + ".json"}));
    }
}

// Launchers buying for one player at the same moment take turns through the lock folder, which
// every server makes for one of them only.
TEST_P(RealFtpServers, LaunchersBuyingAtOnceKeepEveryProduct) {
    TempDir run;
    RealServer server(run, GetParam());
    if (!server.skipped().empty()) GTEST_SKIP() << server.skipped();
    const auto account = server.account();
    std::vector<std::unique_ptr<testing::Child>> launchers;
    for (const char* code : {"A", "B", "C"}) {
        const std::string args = std::string(R"({"steamId":")") + kSteamId + R"(","purchaseId":")" +
                                 code +
                                 R"(","productName":"n","productType":"other","productData":null})";
        launchers.push_back(std::make_unique<testing::Child>(
            std::vector<std::string>{testing::orven_cli(), "ftp_add_purchase", args},
            std::vector<std::string>{
                "ORVEN_SHOP_FTP_ADDRESS=" + account.address, "ORVEN_SHOP_FTP_USER=" + account.user,
                "ORVEN_SHOP_FTP_PASSWORD=" + account.password, "XDG_RUNTIME_DIR=" + run.str()}));
    }
    for (auto& launcher : launchers) {
        const std::string out = launcher->read_all();
        EXPECT_EQ(launcher->wait(), 0) << out;
    }
    auto codes = codes_in(server.profile());
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(names_in(server.folder()),
              (std::vector<std::string>{std::string(kSteamId) + ".json"}));
}

// A profile the server keeps from us, read-only or not ours to read (proftpd's HideNoAccess
// even hides it from listings), answers an error and stays as it was.
TEST_P(RealFtpServers, AProfileTheServerProtectsIsNeverOverwritten) {
    const struct {
        const char* what;
        mode_t mode;
        bool foreign;
        const char* error;
    } cases[] = {
        {"read-only", 0444, false, "FTP write error: "},
        {"another account's", 0600, true, "FTP read error: "},
    };
    TempDir run;
    RealServer server(run, GetParam());
    if (!server.skipped().empty()) GTEST_SKIP() << server.skipped();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stored = file_of({"P-1"});
        server.put_profile(stored, c.mode, c.foreign);
        const std::string error = deliver(server.account(), "P-2");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(testing::slurp(server.profile()), stored);
        struct stat st {};
        ASSERT_EQ(::stat(server.profile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid == 0, c.foreign);
        EXPECT_EQ(names_in(server.folder()),
                  (std::vector<std::string>{std::string(kSteamId) + ".json"}));
    }
}

// An upload cut on the way: half of its bytes reach the server, then the data connection goes.
// After a reset each server answers an error of its own; after a plain close each takes the
// half for the whole file and answers 226 (in stream mode the close is how a file ends), and
// only reading the file back shows the cut (proftpd and pure-ftpd send it back in ASCII mode,
// with CR LF line ends). Whichever file the cut hits, the delivery fails and the profile holds
// what it held: the copy beside the profile (the rename road), a first profile (gone again), or
// the profile written in place, which goes back to what it was. proftpd refuses the empty APPE
// and so writes every existing profile in place; vsftpd and pure-ftpd do once renaming is
// disabled. The next delivery holds every earlier product and its own.
TEST_P(RealFtpServers, AnUploadCutOnTheWayNeverCounts) {
    const std::string server_name = GetParam();
    const std::string reset_reply = server_name == "vsftpd" ? "426 Failure reading network stream."
                                    : server_name == "proftpd"
                                        ? "426 Transfer aborted. Data connection closed"
                                        : "451 ";
    const std::string profile_path = "/profiles/OrvenShop/" + std::string(kSteamId) + ".json";
    const struct {
        const char* road;
        const char* cut;
        bool first;        // no profile yet
        std::string file;  // the start of the name of the file that reads back cut
    } roads[] = {
        {"in place", "--cut-in-place", false, profile_path},
        {"the copy", "--cut-copy", false, profile_path + "."},
        {"a first profile", "--cut-in-place", true, profile_path},
    };
    for (const auto& road : roads) {
        for (const std::string how : {"reset", "close"}) {
            SCOPED_TRACE(std::string(road.road) + ", " + how);
            TempDir run;
            std::vector<std::string> options = {road.cut, how};
            if (std::string(road.road) == "in place" && server_name != "proftpd") {
                options.push_back("--no-rename");
            }
            RealServer server(run, GetParam(), options);
            if (!server.skipped().empty()) GTEST_SKIP() << server.skipped();
            std::vector<std::string> names;
            if (!road.first) {
                server.put_profile(file_of({"P-1"}), 0644);
                names.push_back(std::string(kSteamId) + ".json");
            }

            const std::string cut = deliver(server.account(), "P-2");
            const std::string error = how == "reset"
                                          ? "FTP write error: STOR refused: " + reset_reply
                                          : "FTP write error: " + road.file;
            EXPECT_EQ(cut.rfind(error, 0), 0u) << cut;
            if (how == "close") {
                EXPECT_NE(cut.find(" reads back "), std::string::npos) << cut;
            }
            if (std::string(road.road) == "in place") {
                EXPECT_TRUE(cut.ends_with("; it holds what it held before")) << cut;
            }
            EXPECT_EQ(names_in(server.folder()), names);
            if (!road.first) {
                EXPECT_EQ(testing::slurp(server.profile()), file_of({"P-1"}));
                struct stat st {};
                ASSERT_EQ(::stat(server.profile().c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0644u);
            }

            EXPECT_EQ(deliver(server.account(), "P-3"), "");
            const std::vector<std::string> after = road.first
                                                       ? std::vector<std::string>{"P-3"}
                                                       : std::vector<std::string>{"P-1", "P-3"};
            EXPECT_EQ(codes_in(server.profile()), after);
            EXPECT_EQ(names_in(server.folder()),
                      (std::vector<std::string>{std::string(kSteamId) + ".json"}));
        }
    }
}

// proftpd's AllowOverwrite off refuses STOR and RNTO over an existing file, and APPE: the
// profile is not moved aside to get round it.
TEST(RealProftpd, AllowOverwriteOffKeepsTheProfile) {
    TempDir run;
    RealServer server(run, "proftpd", {"--no-overwrite"});
    if (!server.skipped().empty()) GTEST_SKIP() << server.skipped();
    const std::string stored = file_of({"P-1"});
    server.put_profile(stored, 0644);
    const std::string error = deliver(server.account(), "P-2");
    EXPECT_EQ(error.rfind("FTP write error: STOR refused: 550 ", 0), 0u) << error;
    EXPECT_EQ(testing::slurp(server.profile()), stored);
    EXPECT_EQ(names_in(server.folder()),
              (std::vector<std::string>{std::string(kSteamId) + ".json"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, RealFtpServers, ::testing::ValuesIn(kServers),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace orven

#endif
