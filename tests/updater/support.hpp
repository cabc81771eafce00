#pragma once
// Test ground for the updater: real minisign keys made in a temporary folder, the loopback
// update endpoint, and a runner that records what would have been started.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/updater_facility.hpp"
#include "support/child.hpp"
#include "support/temp_dir.hpp"
#include "util/version.hpp"

namespace orven::updater::testing {

using test::TempDir;

// The version this build is, as the update requests name it.
inline std::string running_version() {
    return std::string(app_version());
}

// Runs a program with its arguments and waits; the exit status, -1 when it could not start.
int run_program(const std::vector<std::string>& argv);

// The CommandError text a call ends with; empty when it ends well.
std::string failure_of(const std::function<void()>& call);

std::string base64(std::string_view bytes);
std::string read_all(const std::filesystem::path& path);
void write_all(const std::filesystem::path& path, std::string_view bytes);

// A minisign key pair made by Debian's minisign.
struct Keys {
    std::filesystem::path secret, pub;
    std::string pubkey_base64() const;  // the public-key file, as the build option carries it
};
Keys make_keys(const std::filesystem::path& dir, const std::string& name);

enum class SigKind { Prehashed, Legacy };
// The signature file of `file` in the Base64 form a manifest carries.
// The trusted comment is minisign's `-t` text (empty: a timestamp, version 1.0.4 and the file's
// name).
std::string sign(const Keys& keys, const std::filesystem::path& file,
                 SigKind kind = SigKind::Prehashed, const std::string& trusted = "");
// The raw signature file text minisign wrote (for tampering with).
std::string sign_text(const Keys& keys, const std::filesystem::path& file, SigKind kind,
                      const std::string& trusted = "");

// The update endpoint stand-in (tests/peers/update).
class UpdatePeer {
  public:
    // With tls, it answers HTTPS with a certificate for 127.0.0.1 made here by openssl, one
    // that no system trusts.
    explicit UpdatePeer(const std::filesystem::path& dir, bool tls = false);
    ~UpdatePeer();
    int port() const { return port_; }
    std::string url(const std::string& path) const;  // http://127.0.0.1:<port><path>
    void set_routes(const Json& routes) const;
    std::vector<Json> requests() const;  // every request so far, oldest first
    void clear_log() const;

  private:
    std::filesystem::path routes_, log_;
    std::unique_ptr<test::Child> child_;  // ends when its standard input closes
    int port_ = 0;
};

struct RecordedStart {
    InstallerLaunch launch;
    std::string bytes;  // the file's bytes when the runner was called
};

// One suite-wide key pair, a second key and the peer; each test gets a fresh config.
class UpdaterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A config aimed at the peer, verifying with key A, starting nothing for real.
    UpdaterConfig config();
    // Puts a file into the shared folder and answers its path.
    std::filesystem::path file(const std::string& name, std::string_view bytes) const;
    // The manifest route for the running version.
    static std::string manifest_path() { return "/api/update/windows/x86_64/" + running_version(); }
    // A Linux program installed in a folder of its own under the test's scratch folder: sets
    // folder_ and program_.
    void install_program(const std::string& bytes, std::filesystem::perms mode);

    static inline TempDir* dir_ = nullptr;
    static inline UpdatePeer* peer_ = nullptr;
    static inline Keys key_a_, key_b_;
    std::vector<RecordedStart> starts_;
    int exits_ = 0;
    std::optional<std::string> runner_failure_;
    TempDir temp_root_;
    std::filesystem::path folder_, program_;
};

}  // namespace orven::updater::testing
