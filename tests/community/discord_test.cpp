/*
 * Runs the Discord client against a peer process that listens on a Unix socket under a temporary
 * XDG_RUNTIME_DIR. The peer records each frame it receives; the tests read those frames and the
 * log lines printed to stdout. They cover the handshake and the activity requests, and the order
 * in which endpoints are searched: the plain folder, then Flatpak, then Snap. They also cover
 * refused handshakes and endpoints owned by another user, behaviour when Discord quits or never
 * appears, and the command-line launcher.
 */
#include <gtest/gtest.h>

#ifndef _WIN32  // the stand-in listens on a Unix socket
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "community/presence.hpp"
#include "discord_peer.hpp"
#include "discord_uuid.hpp"
#include "util/deploy.hpp"

namespace orven {
namespace {

using testing::DiscordPeer;
using testing::is_v4_uuid;
using testing::TempDir;

constexpr const char* kDetails = "Играет на лучшем сервере ОРВЕН";

class DiscordIpc : public ::testing::Test {
  protected:
    // The directory is declared before the environment override, so it exists before
    // XDG_RUNTIME_DIR points at it. Members are destroyed in reverse, so the variable is restored
    // before the directory goes away.
    TempDir dir;
    orven::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.str().c_str()};

    // The client reports through stdout, so the tests capture it to compare log lines.
    static std::string captured(const std::function<void()>& body) {
        ::testing::internal::CaptureStdout();
        body();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(DiscordIpc, ConnectsToTheFirstEndpointThereIsWithTheHandshake) {
    // Only index 2 is served, so the connection must pass over the missing endpoints 0 and 1.
    DiscordPeer peer(dir, 2);
    DiscordClientSlot slot(init_discord);
    bool available = false;
    EXPECT_EQ(captured([&] { available = discord_available(slot); }),
              "[Discord] Initializing Discord RPC...\n[Discord] Connected successfully\n");
    EXPECT_TRUE(available);
    // frames(1) waits up to five seconds for the handshake frame; opcode 0 with client_id and v:1
    // is the whole payload.
    const auto frames = peer.frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["opcode"], 0);
    EXPECT_EQ(frames[0]["payload"],
              R"({"client_id":")" + deploy_string("DISCORD_APP_ID") + R"(","v":1})");
}

TEST_F(DiscordIpc, SetAndClearSendTheActivityWithPidAndFreshNonces) {
    DiscordPeer peer(dir, 0);
    DiscordClientSlot slot(init_discord);
    // The timestamps are taken in whole seconds around the call, so the start sent must fall
    // between them.
    const auto before = unix_seconds(std::chrono::system_clock::now());
    bool set = false;
    bool cleared = false;
    const std::string out = captured([&] {
        set = set_discord_presence(slot, 5, 60);
        cleared = clear_discord_presence(slot);
    });
    const auto after = unix_seconds(std::chrono::system_clock::now());
    EXPECT_TRUE(set);
    EXPECT_TRUE(cleared);
    EXPECT_NE(out.find(std::string("[Discord] Presence updated: ") + kDetails +
                       " | Игроков: 5/60\n"
                       "[Discord] Presence cleared\n"),
              std::string::npos)
        << out;

    // Three frames arrive: the handshake, the set request and the clear request.
    const auto frames = peer.frames(3);
    ASSERT_EQ(frames.size(), 3u);
    const Json set_request = Json::parse(frames[1]["payload"].get<std::string>());
    const Json clear_request = Json::parse(frames[2]["payload"].get<std::string>());
    EXPECT_EQ(frames[1]["opcode"], 1);
    const auto start = set_request["args"]["activity"]["timestamps"]["start"].get<std::uint64_t>();
    EXPECT_GE(start, before);
    EXPECT_LE(start, after);
    // Once the sent start is substituted, the activity must equal presence_activity exactly; only
    // the timestamp is taken live.
    EXPECT_EQ(dump_compact(set_request["args"]["activity"]),
              discord_payload(presence_activity(5, 60, start)));
    for (const auto* request : {&set_request, &clear_request}) {
        EXPECT_EQ((*request)["cmd"], "SET_ACTIVITY");
        EXPECT_EQ((*request)["args"]["pid"], static_cast<std::uint32_t>(getpid()));
        EXPECT_TRUE(is_v4_uuid((*request)["nonce"].get<std::string>()));
    }
    // contains() tells an explicit null apart from a missing key.
    EXPECT_TRUE(clear_request["args"].contains("activity"));
    EXPECT_TRUE(clear_request["args"]["activity"].is_null());
    EXPECT_NE(set_request["nonce"], clear_request["nonce"]);
}

TEST_F(DiscordIpc, AfterDiscordQuitsRequestsAnswerFalseAndTheClientStays) {
    DiscordPeer peer(dir, 0);
    DiscordClientSlot slot(init_discord);
    ASSERT_TRUE(discord_available(slot));
    // Stopping the peer closes the socket under a client that is already connected.
    peer.stop();
    std::vector<bool> answers;
    const std::string out = captured([&] {
        answers.push_back(set_discord_presence(slot, 1, 60));
        answers.push_back(set_discord_presence(slot, 2, 60));
        answers.push_back(clear_discord_presence(slot));
    });
    // Each request fails on its own and logs one line each. Nothing reconnects, and the client is
    // kept.
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
    const auto lines = orven::testing::lines_of(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0].rfind("[Discord] Failed to set presence: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[Discord] Failed to set presence: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("[Discord] Failed to clear presence: ", 0), 0u) << lines[2];
    // Availability still answers true, because it reflects a stored client, not a live socket.
    EXPECT_TRUE(discord_available(slot));
}

TEST_F(DiscordIpc, WithoutDiscordTheSlotStaysEmptyAndCommandsAnswerFalse) {
    DiscordClientSlot slot(init_discord);
    bool available = true;
    EXPECT_EQ(captured([&] { available = discord_available(slot); }),
              "[Discord] Initializing Discord RPC...\n[Discord] Failed to connect (Discord may not "
              "be running)\n");
    EXPECT_FALSE(available);
    // Discord coming up later changes nothing for this run.
    DiscordPeer late(dir, 0);
    bool set = true;
    bool cleared = true;
    EXPECT_EQ(captured([&] { set = set_discord_presence(slot, 0, 60); }),
              "[Discord] Client not available\n");
    // Clearing without a client prints nothing, while setting prints "Client not available".
    EXPECT_EQ(captured([&] { cleared = clear_discord_presence(slot); }), "");
    EXPECT_FALSE(set);
    EXPECT_FALSE(cleared);
    EXPECT_TRUE(late.frames().empty());
}

// Subfolders of the runtime directory where sandboxed Discord builds put their sockets.
constexpr const char* kFlatpak = "app/com.discordapp.Discord/";
constexpr const char* kSnap = "snap.discord/";

TEST_F(DiscordIpc, FindsDiscordInEachPlaceItServesFrom) {
    for (const std::string place : {"", kFlatpak, kSnap}) {
        SCOPED_TRACE(place);
        // Each place gets its own runtime directory, so sockets from one iteration cannot answer
        // the next.
        TempDir run;
        orven::testing::ScopedEnv here("XDG_RUNTIME_DIR", run.str().c_str());
        DiscordPeer peer(run, place + "discord-ipc-3");
        DiscordClientSlot slot(init_discord);
        bool set = false;
        // The slot connects lazily: the first set_discord_presence call logs the initialisation
        // before the update.
        EXPECT_EQ(captured([&] { set = set_discord_presence(slot, 7, 60); }),
                  "[Discord] Initializing Discord RPC...\n[Discord] Connected successfully\n"
                  "[Discord] Presence updated: " +
                      std::string(kDetails) + " | Игроков: 7/60\n");
        EXPECT_TRUE(set);
        const auto frames = peer.frames(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0]["opcode"], 0);
        EXPECT_EQ(Json::parse(frames[0]["payload"].get<std::string>())["client_id"],
                  deploy_string("DISCORD_APP_ID"));
        EXPECT_EQ(frames[1]["opcode"], 1);
        EXPECT_EQ(Json::parse(frames[1]["payload"].get<std::string>())["args"]["activity"]["state"],
                  "Игроков: 7/60");
    }
}

TEST_F(DiscordIpc, ThePlainFolderComesFirstThenFlatpakThenSnap) {
    const struct {
        std::string first;
        std::string later;
    } cases[] = {
        {"discord-ipc-9", std::string(kFlatpak) + "discord-ipc-0"},
        {"discord-ipc-9", std::string(kSnap) + "discord-ipc-0"},
        {std::string(kFlatpak) + "discord-ipc-9", std::string(kSnap) + "discord-ipc-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " before " + c.later);
        TempDir run;
        orven::testing::ScopedEnv here("XDG_RUNTIME_DIR", run.str().c_str());
        // The later endpoint's peer starts first, so the search order, not the start order,
        // decides which one is used.
        DiscordPeer later(run, c.later);
        DiscordPeer first(run, c.first);
        std::optional<DiscordIpcClient> client;
        captured([&] { client = init_discord(); });
        EXPECT_TRUE(client.has_value());
        EXPECT_EQ(first.frames(1).size(), 1u);
        EXPECT_TRUE(later.frames().empty());
    }
}

// A broken endpoint at index 0 must end the search, even though a good index 1 and a Flatpak
// endpoint are waiting. The broken peer still gets the handshake; the others get nothing.
TEST_F(DiscordIpc, BadHandshakeReplyFailsAtOnceWithoutTryingTheNextEndpoint) {
    // "oversized" is a whole, valid reply one byte over the cap, sent at once: only the cap
    // refuses it, and without waiting for a time-out.
    for (const char* reply : {"not-json", "bad-utf8", "short", "oversized", "nested", "close"}) {
        SCOPED_TRACE(reply);
        TempDir run;
        orven::testing::ScopedEnv here("XDG_RUNTIME_DIR", run.str().c_str());
        DiscordPeer broken(run, 0, reply);
        DiscordPeer good(run, 1);
        DiscordPeer sandboxed(run, std::string(kFlatpak) + "discord-ipc-0");
        std::optional<DiscordIpcClient> client;
        const auto start = std::chrono::steady_clock::now();
        const std::string out = captured([&] { client = init_discord(); });
        // The two-second bound shows that failure comes from checking the reply, not from waiting
        // out a time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(client.has_value());
        EXPECT_NE(out.find("[Discord] Failed to connect (Discord may not be running)"),
                  std::string::npos);
        EXPECT_EQ(broken.frames(1).size(), 1u);
        EXPECT_TRUE(good.frames().empty());
        EXPECT_TRUE(sandboxed.frames().empty());
    }
}

// Together with "oversized" in the case list above, this pins the size cap: a reply exactly at it
// is accepted.
TEST_F(DiscordIpc, AHandshakeReplyOfExactlyOneMebibyteIsTaken) {
    DiscordPeer peer(dir, 0, "largest");
    std::optional<DiscordIpcClient> client;
    captured([&] { client = init_discord(); });
    EXPECT_TRUE(client.has_value());
}

TEST_F(DiscordIpc, AnEndpointServedByAnotherUserIsPassedOver) {
    // Running the peer under another uid needs root; otherwise the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
    const struct {
        std::string stranger;
        std::string ours;
    } cases[] = {
        {"discord-ipc-0", "discord-ipc-1"},
        {"discord-ipc-0", std::string(kFlatpak) + "discord-ipc-0"},
        {std::string(kFlatpak) + "discord-ipc-0", std::string(kSnap) + "discord-ipc-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stranger + " then " + c.ours);
        TempDir run;
        orven::testing::ScopedEnv here("XDG_RUNTIME_DIR", run.str().c_str());
        ::chmod(run.str().c_str(), 0777);
        DiscordPeer stranger(run, c.stranger, "ready", 65534);
        DiscordPeer ours(run, c.ours);
        std::optional<DiscordIpcClient> client;
        captured([&] { client = init_discord(); });
        EXPECT_TRUE(client.has_value());
        // The foreign endpoint gets no frame at all, not even the handshake, whether it sits in
        // the same folder or an earlier one.
        EXPECT_TRUE(stranger.frames().empty());
        EXPECT_EQ(ours.frames(1).size(), 1u);
    }
}

TEST_F(DiscordIpc, TheLauncherSetsPresenceWithItsOwnPid) {
    DiscordPeer peer(dir, 2);
    // The launcher runs as a child process with only the runtime directory set, so it finds the
    // peer on index 2.
    orven::testing::Child cli(
        {orven::testing::orven_cli(), "set_discord_presence", R"({"players":5,"maxPlayers":60})"},
        {"XDG_RUNTIME_DIR=" + dir.str()});
    const pid_t pid = cli.pid();
    const std::string out = cli.read_all();
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(
        out,
        "[Discord] Initializing Discord RPC...\n[Discord] Connected successfully\n"
        "[Discord] Presence updated: Играет на лучшем сервере ОРВЕН | Игроков: 5/60\nOK true\n");
    const auto frames = peer.frames(2);
    ASSERT_EQ(frames.size(), 2u);
    const Json request = Json::parse(frames[1]["payload"].get<std::string>());
    // The pid sent is the launcher's own, not the test process's.
    EXPECT_EQ(request["args"]["pid"], pid);
    EXPECT_EQ(request["args"]["activity"]["state"], "Игроков: 5/60");
    EXPECT_EQ(request["args"]["activity"]["details"], kDetails);
}

// No peer is started here, so the well-formed commands answer OK false. A player count of zero is
// valid.
TEST_F(DiscordIpc, TheLauncherAnswersFalseWithoutDiscordAndRefusesBadCounts) {
    const struct {
        const char* command;
        const char* args;
        const char* last_line;
    } cases[] = {
        {"discord_available", "{}", "OK false"},
        {"set_discord_presence", R"({"players":0,"maxPlayers":60})", "OK false"},
        {"clear_discord_presence", "{}", "OK false"},
        {"set_discord_presence", R"({"players":-1,"maxPlayers":60})", "ERR invalid args `players`"},
        {"set_discord_presence", R"({"players":1,"maxPlayers":4294967296})",
         "ERR invalid args `maxPlayers`"},
        {"set_discord_presence", R"({"players":1.5,"maxPlayers":60})",
         "ERR invalid args `players`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        orven::testing::Child cli({orven::testing::orven_cli(), c.command, c.args},
                                  {"XDG_RUNTIME_DIR=" + dir.str()});
        const auto lines = orven::testing::lines_of(cli.read_all());
        cli.wait();
        ASSERT_FALSE(lines.empty());
        // The verdict is on the last output line; any log lines printed before it are not checked.
        EXPECT_EQ(lines.back().rfind(c.last_line, 0), 0u) << lines.back();
    }
}

}  // namespace
}  // namespace orven

#endif
