// Both HTTP users, the update check and the BattleMetrics form of the platform's client, refuse
// an HTTPS peer whose certificate the system does not trust.

#include <gtest/gtest.h>

#include "platform/http.hpp"
#include "support.hpp"
#include "util/command.hpp"

namespace orven::updater::testing {
namespace {

TEST(Tls, AnUntrustedCertificateIsRefused) {
    TempDir dir;
    UpdatePeer peer(dir.path, true);
    const std::string manifest =
        R"({"version":"1.0.4","url":"https://127.0.0.1/s.exe","signature":"c2ln"})";
    peer.set_routes({{"/api/update/windows/x86_64/" + running_version(), {{"body", manifest}}}});
    const std::string base = "https://127.0.0.1:" + std::to_string(peer.port());

    UpdaterConfig config;
    config.target = "windows";
    config.pubkey = "a key";  // a build without one would ask nothing
    config.endpoints = {base + "/api/update/{{target}}/{{arch}}/{{current_version}}"};
    std::string error;
    try {
        Updater(config).check();
    } catch (const CommandError& e) {
        error = e.what();
    }
    EXPECT_TRUE(error.starts_with("error sending request for url (" + base)) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;

    platform::HttpReply reply;
    const auto answer = platform::http_get(base + "/api/update/windows/x86_64/" + running_version(),
                                           {}, std::chrono::seconds(10), reply);
    EXPECT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
    // The handshake was refused before any request was sent.
    EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
}  // namespace orven::updater::testing
