/*
 * Helpers behind the updater tests: minisign, openssl and the Python update peer run as children,
 * libsodium does the Base64, and files are read and written whole. make_keys and sign build real
 * minisign keys and signatures that a manifest can carry. UpdatePeer starts the peer on a routes
 * file that it swaps whole, and reads back the peer's request log. UpdaterTest shares one folder,
 * two key pairs and one peer across the suite, resets the peer before each test, and gives each
 * test a config whose installer runner only records.
 */
#include "support.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "util/command.hpp"

namespace orven::updater::testing {
namespace fs = std::filesystem;

// Closing the input and draining the output before wait keeps the child from waiting on either
// pipe. A failure to start comes as a runtime_error and becomes -1.
int run_program(const std::vector<std::string>& argv) {
    try {
        // Its input ends at once; minisign prints its progress, and only failures matter here.
        test::Child child(argv, {}, test::Child::Input::Pipe);
        child.close_input();
        (void)child.read_all();
        return child.wait();
    } catch (const std::runtime_error&) {
        return -1;
    }
}

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
        return "";
    } catch (const CommandError& e) {
        return e.what();
    }
}

std::string base64(std::string_view bytes) {
    // The encoded length counts a trailing NUL: 3 bytes need 4 characters plus 1, so 5 are
    // allocated and one is cut after encoding.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Keys::pubkey_base64() const {
    return base64(read_all(pub));
}

// -W makes a key without a password, so signing needs no input. -f overwrites a pair of the same
// name that is already in the folder.
Keys make_keys(const fs::path& dir, const std::string& name) {
    Keys keys{dir / (name + ".key"), dir / (name + ".pub")};
    const int rc = run_program(
        {ORVEN_MINISIGN, "-G", "-W", "-f", "-p", keys.pub.string(), "-s", keys.secret.string()});
    if (rc != 0) throw std::runtime_error("minisign -G failed");
    return keys;
}

std::string sign_text(const Keys& keys, const fs::path& file, SigKind kind,
                      const std::string& trusted) {
    const fs::path sig = file.string() + ".minisig";
    std::vector<std::string> argv = {
        ORVEN_MINISIGN,
        "-S",
        "-s",
        keys.secret.string(),
        "-m",
        file.string(),
        "-x",
        sig.string(),
        "-t",
        trusted.empty() ? "timestamp:1700000000\tversion:1.0.4\tfile:" + file.filename().string()
                        : trusted};
    if (kind == SigKind::Legacy) argv.push_back("-l");
    if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
    return read_all(sig);
}

std::string sign(const Keys& keys, const fs::path& file, SigKind kind, const std::string& trusted) {
    return base64(sign_text(keys, file, kind, trusted));
}

UpdatePeer::UpdatePeer(const fs::path& dir, bool tls)
    : routes_(dir / "routes.json"), log_(dir / "requests.log") {
    // The routes file exists, holding an empty object, before the peer is started on it.
    set_routes(Json::object());
    std::vector<std::string> argv = {ORVEN_PYTHON,     ORVEN_UPDATE_PEER, "--routes",
                                     routes_.string(), "--log",           log_.string()};
    if (tls) {
        const auto cert = dir / "peer-cert.pem", key = dir / "peer-key.pem";
        if (run_program({ORVEN_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                         key.string(), "-out", cert.string()}) != 0)
            throw std::runtime_error("openssl could not make the peer's certificate");
        argv.insert(argv.end(), {"--tls", cert.string(), key.string()});
    }
    child_ =
        std::make_unique<test::Child>(argv, std::vector<std::string>{}, test::Child::Input::Pipe);
    // The peer's first output line must be "PORT <n>". Waiting is capped at 60 seconds, and any
    // other line ends the constructor with an error.
    const std::string line = child_->read_line(std::chrono::seconds(60));
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1)
        throw std::runtime_error("the update peer did not start");
}

UpdatePeer::~UpdatePeer() = default;

std::string UpdatePeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdatePeer::set_routes(const Json& routes) const {
    // Replaced whole so that the peer never reads half a file.
    const fs::path next = routes_.string() + ".next";
    write_all(next, routes.dump());
    fs::rename(next, routes_);
}

// Each non-empty log line is one JSON document; a line that fails to parse throws from
// Json::parse.
std::vector<Json> UpdatePeer::requests() const {
    std::vector<Json> out;
    std::istringstream lines(read_all(log_));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
}

void UpdatePeer::clear_log() const {
    write_all(log_, "");
}

void UpdaterTest::SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    dir_ = new TempDir();
    key_a_ = make_keys(dir_->path, "a");
    key_b_ = make_keys(dir_->path, "b");
    peer_ = new UpdatePeer(dir_->path);
}

void UpdaterTest::TearDownTestSuite() {
    // The peer goes first, so its child ends before the folder it writes to is removed.
    delete peer_;
    delete dir_;
    peer_ = nullptr;
    dir_ = nullptr;
}

void UpdaterTest::SetUp() {
    // Each test starts with no routes and an empty request log, whatever the last test left.
    peer_->set_routes(Json::object());
    peer_->clear_log();
}

UpdaterConfig UpdaterTest::config() {
    UpdaterConfig c;
    c.endpoints = {peer_->url("/api/update/{{target}}/{{arch}}/{{current_version}}")};
    c.target = "windows";
    c.install_kind = InstallKind::WindowsInstaller;
    c.pubkey = key_a_.pubkey_base64();
    c.program_args = {"--automation", "C:\\Games\\My Dir"};
    c.temp_root = temp_root_.path;
    c.run_installer = [this](const InstallerLaunch& launch) {
        starts_.push_back({launch, read_all(launch.file)});
        // If runner_failure_ is set before the call, every start reports that failure, after the
        // launch has been recorded.
        return runner_failure_ ? platform::Outcome::failed(*runner_failure_)
                               : platform::Outcome::done();
    };
    c.after_start = [this] { ++exits_; };
    return c;
}

void UpdaterTest::install_program(const std::string& bytes, fs::perms mode) {
    folder_ = temp_root_.path / "installed";
    // create_directory does not throw when the folder exists, so a second call reuses it and
    // overwrites the program.
    fs::create_directory(folder_);
    program_ = folder_ / "orven-launcher";
    write_all(program_, bytes);
    fs::permissions(program_, mode);
}

fs::path UpdaterTest::file(const std::string& name, std::string_view bytes) const {
    // The folder is the suite's shared one, so a name reused by two tests overwrites the earlier
    // file.
    const fs::path path = dir_->path / name;
    write_all(path, bytes);
    return path;
}

}  // namespace orven::updater::testing
