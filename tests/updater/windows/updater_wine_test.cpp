// The updater of the Windows build under wine: the check and the download over WinHTTP from the
// update stand-in that a ctest fixture keeps running on 127.0.0.1, the signature made by the
// real minisign, and the installer stand-in started through the Windows shell.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/http.hpp"
#include "platform/installer.hpp"
#include "updater/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture's folder (ORVEN_UPDATE_WINE_DIR) and what it holds.
struct StandIn {
    fs::path dir;
    int port = 0;
    StandIn() {
        const char* where = std::getenv("ORVEN_UPDATE_WINE_DIR");
        if (!where) return;
        dir = where;
        std::istringstream line(read_all(dir / "port"));
        std::string word;
        line >> word >> port;
    }
    std::string text(const char* name) const { return read_all(dir / name); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Offers version 1.0.4 with the installer signed by key "a" (the trusted one) or "b".
    void offer(const char* key) const {
        const fs::path next = dir / "routes.json.next";
        fs::copy_file(dir / (std::string("offer-") + key + ".json"), next,
                      fs::copy_options::overwrite_existing);
        fs::rename(next, dir / "routes.json");
    }
};

class WineUpdater : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(stand_in_.port, 0) << "the update fixture did not announce a port";
        temp_ = fs::temp_directory_path() /
                ("orven-updater-wine-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        record_ = temp_.parent_path() / (temp_.filename().string() + "-installer-ran.json");
        fs::remove(record_);
        SetEnvironmentVariableW(L"ORVEN_INSTALLER_RECORD", record_.c_str());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(temp_, ec);
        fs::remove(record_, ec);
    }
    UpdaterConfig config() {
        UpdaterConfig c;
        c.endpoints = {stand_in_.url("/api/update/{{target}}/{{arch}}/{{current_version}}")};
        c.pubkey = stand_in_.text("pubkey");
        c.program_args = {"--automation", "C:\\Games\\My Dir"};
        c.temp_root = temp_;
        c.after_start = [this] { ++exits_; };
        return c;  // run_installer empty: the Windows shell starts it
    }
    // The installer stand-in's record, once it has written it.
    std::optional<Json> record(std::chrono::seconds wait) const {
        const auto end = std::chrono::steady_clock::now() + wait;
        do {
            if (fs::exists(record_)) return Json::parse(read_all(record_));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    StandIn stand_in_;
    fs::path temp_;
    fs::path record_;
    int exits_ = 0;
};

TEST_F(WineUpdater, AMinisignSignedInstallerIsVerifiedAndStartedWithItsParameters) {
    stand_in_.offer("a");
    Updater updater(config());
    const Json update = updater.check();
    ASSERT_TRUE(update.is_object()) << update.dump();
    EXPECT_EQ(update["version"], "1.0.4");
    std::vector<Json> events;
    EXPECT_TRUE(updater
                    .download_and_install(update["rid"].get<std::uint32_t>(),
                                          [&](const Json& e) { events.push_back(e); })
                    .is_null());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["data"]["contentLength"],
              fs::file_size(stand_in_.dir / "installer.exe"));
    EXPECT_EQ(events.back()["event"], "Finished");
    EXPECT_EQ(exits_, 1);
    const auto ran = record(std::chrono::seconds(60));
    ASSERT_TRUE(ran.has_value()) << "the installer stand-in did not run";
    EXPECT_EQ((*ran)["args"],
              Json({"/P", "/R", "/UPDATE", "/ARGS", "--automation", "C:\\Games\\My Dir"}))
        << ran->dump();
}

TEST_F(WineUpdater, AForeignKeyIsRefusedAndNothingStarts) {
    stand_in_.offer("b");
    Updater updater(config());
    const auto rid = updater.check()["rid"].get<std::uint32_t>();
    std::string error;
    try {
        updater.download_and_install(rid, [](const Json&) {});
    } catch (const CommandError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "The signature was created with a different key than the one provided");
    EXPECT_EQ(exits_, 0);
    EXPECT_TRUE(fs::is_empty(temp_));
}

// The installer as written for its start: while held, nothing can write, rename or delete it,
// and the system still starts it; once let go, it can be removed.
TEST_F(WineUpdater, TheWrittenInstallerIsHeldUnchangedUntilItHasStarted) {
    const fs::path file = temp_ / "setup.exe";
    const std::string bytes = stand_in_.text("installer.exe");
    auto held = platform::write_held_file(file, bytes);
    ASSERT_NE(held, nullptr);
    const HANDLE writer =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_FALSE(MoveFileW(file.c_str(), (temp_ / "other.exe").c_str()));
    EXPECT_EQ(read_all(file), bytes) << "readers are let in";
    const auto opened = platform::shell_open_program(file, "/P");
    EXPECT_TRUE(opened.ok()) << opened.error();
    const auto ran = record(std::chrono::seconds(60));
    ASSERT_TRUE(ran.has_value()) << "the held installer did not run";
    EXPECT_EQ((*ran)["args"], Json({"/P"}));
    held.reset();
    std::error_code ec;
    for (int tries = 0; tries < 50 && !fs::remove(file, ec); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stand-in may still end
    }
    EXPECT_FALSE(fs::exists(file));
    // A file that is there already is never taken over.
    EXPECT_EQ(platform::write_held_file(temp_ / "setup-2.exe", bytes) != nullptr, true);
    EXPECT_EQ(platform::write_held_file(temp_ / "setup-2.exe", bytes), nullptr);
}

// A server on 127.0.0.1 that accepts and then sends its answer's head one byte at a time,
// never finishing: every single read is quick, only the whole exchange is slow.
struct TricklingServer {
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    TricklingServer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof at;
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port = ntohs(at.sin_port);
        thread = std::thread([this] {
            const SOCKET client = accept(listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(1000, 'a');
            for (std::size_t i = 0; i < head.size() && !stop; ++i) {
                if (send(client, head.data() + i, 1, 0) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            closesocket(client);
        });
    }
    ~TricklingServer() {
        stop = true;
        closesocket(listener);
        if (thread.joinable()) thread.join();
        WSACleanup();
    }
};

TEST(WinHttp, OneDeadlineCoversTheWholeRequest) {
    TricklingServer server;
    ASSERT_NE(server.port, 0);
    const auto started = std::chrono::steady_clock::now();
    platform::HttpReply reply;
    const auto answer = platform::http_get("http://127.0.0.1:" + std::to_string(server.port) + "/",
                                           {}, std::chrono::seconds(2), reply);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Operation timed out");
    EXPECT_LT(took, std::chrono::seconds(4));
}

}  // namespace
}  // namespace orven::updater
