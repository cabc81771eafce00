/*
 * Runs the Discord client against a named pipe that a thread in the test process serves, on
 * Windows only. Each frame on the pipe is an 8-byte header, built by frame_header and read by
 * read_frame_header, followed by its payload. The first test plays Discord inline: it answers the
 * handshake and captures the presence request. DiscordPipe sends one handshake reply and then
 * holds the connection open without reading, which the size-limit and write-timeout tests rely on.
 */
#include <gtest/gtest.h>

#ifdef _WIN32  // Discord's named pipe, served by a thread of the test
#include <windows.h>

#include <functional>
#include <thread>

#include "community/presence.hpp"
#include "discord_write_timeout.hpp"
#include "util/json.hpp"

namespace orven {
namespace {

// True only when a single WriteFile call takes every byte; a short write counts as failure and is
// not retried.
bool write_whole(HANDLE pipe, const std::string& bytes) {
    DWORD n = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

// Loops because a byte-mode pipe may hand back fewer bytes than asked. A failed read or a read of
// zero bytes means the other end is gone, and `out` is then left only partly filled.
bool read_whole(HANDLE pipe, std::string& out, std::size_t size) {
    out.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!ReadFile(pipe, out.data() + got, static_cast<DWORD>(size - got), &n, nullptr) ||
            n == 0)
            return false;
        got += n;
    }
    return true;
}

// One frame's payload; empty when the pipe ends first.
std::string read_frame(HANDLE pipe) {
    std::string header;
    std::string payload;
    if (!read_whole(pipe, header, 8)) return {};
    // read_frame_header takes a fixed array, so the eight header bytes are copied out of the
    // string first.
    std::array<char, 8> bytes{};
    std::copy(header.begin(), header.end(), bytes.begin());
    if (!read_whole(pipe, payload, read_frame_header(bytes).length)) return {};
    return payload;
}

std::string frame(const std::string& payload) {
    // Passes 1 and the payload length to frame_header; the cast assumes the payload fits in 32
    // bits.
    const auto header = frame_header(1, static_cast<std::uint32_t>(payload.size()));
    return std::string(header.data(), header.size()) + payload;
}

// discord-ipc-0 with a small buffer: reads the handshake, answers `reply`, then reads nothing
// more until the test ends.
class DiscordPipe {
    static constexpr const wchar_t* kName = L"\\\\.\\pipe\\discord-ipc-0";

  public:
    // Members start in declaration order, so both handles exist before the thread that uses them
    // runs. The pipe allows one instance with 4096-byte buffers, so a client that keeps writing
    // without being read blocks once they fill.
    explicit DiscordPipe(std::string reply)
        : pipe_(CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr)),
          done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_([this, reply = std::move(reply)] { serve(reply); }) {}
    ~DiscordPipe() {
        // Wakes serve if it has sent its reply and is waiting; the CreateFileW below covers a
        // serve still blocked in ConnectNamedPipe. The handles are closed only after join, so the
        // thread never touches a closed handle.
        SetEvent(done_);
        // Releases a server still waiting for a client; fails harmlessly once one came.
        const HANDLE nudge =
            CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nudge != INVALID_HANDLE_VALUE) CloseHandle(nudge);
        thread_.join();
        CloseHandle(pipe_);
        CloseHandle(done_);
    }
    DiscordPipe(const DiscordPipe&) = delete;
    DiscordPipe& operator=(const DiscordPipe&) = delete;

  private:
    void serve(const std::string& reply) {
        if (pipe_ == INVALID_HANDLE_VALUE) return;
        // ERROR_PIPE_CONNECTED means the client connected between creation and this call, which
        // still counts as connected.
        if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        std::string header;
        std::string hello;
        if (!read_whole(pipe_, header, 8)) return;
        std::array<char, 8> bytes{};
        std::copy(header.begin(), header.end(), bytes.begin());
        if (!read_whole(pipe_, hello, read_frame_header(bytes).length)) return;
        write_whole(pipe_, reply);  // fails once the client hangs up early
        // Keeps the connection open, reading nothing more, until the destructor signals.
        WaitForSingleObject(done_, INFINITE);
    }

    HANDLE pipe_;
    HANDLE done_;
    std::thread thread_;
};

// Here Discord reads the handshake, sends a READY dispatch as a header and a payload in two
// writes, then reads the one request that set_discord_presence sends. The 65536-byte buffers keep
// these writes from blocking.
TEST(DiscordWindows, TheClientTalksOverANamedPipe) {
    const HANDLE server = CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string hello;
    std::string request;
    std::thread discord([&] {
        if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        hello = read_frame(server);
        const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
        const auto header = frame_header(1, static_cast<std::uint32_t>(ready.size()));
        DWORD n = 0;
        WriteFile(server, header.data(), 8, &n, nullptr);
        WriteFile(server, ready.data(), static_cast<DWORD>(ready.size()), &n, nullptr);
        request = read_frame(server);
    });
    DiscordClientSlot slot(init_discord);
    ::testing::internal::CaptureStdout();
    const bool set = set_discord_presence(slot, 5, 60);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Joined before `hello` and `request` are read, since the thread writes both.
    discord.join();
    CloseHandle(server);
    EXPECT_TRUE(set) << out;
    EXPECT_NE(hello.find(R"("v":1)"), std::string::npos) << hello;
    const Json sent = Json::parse(request);
    EXPECT_EQ(sent["args"]["pid"], GetCurrentProcessId());
    // The state text carries the player count 5 and the limit 60 passed above.
    EXPECT_EQ(sent["args"]["activity"]["state"], "Игроков: 5/60");
}

TEST(DiscordWindows, AHandshakeReplyOverOneMebibyteIsRefusedAtOnce) {
    const struct {
        std::size_t size;
        bool connects;
    } cases[] = {{1u << 20, true}, {(1u << 20) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The payload is a JSON string of exactly `size` bytes: two quotes around size - 2
        // letters.
        DiscordPipe discord(frame('"' + std::string(c.size - 2, 'x') + '"'));
        ::testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        const auto client = init_discord();
        const auto waited = std::chrono::steady_clock::now() - start;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(client.has_value(), c.connects);
        EXPECT_LT(waited, std::chrono::seconds(3));
    }
}

TEST(DiscordWindows, ADiscordThatStopsReadingIsDroppedAfterFiveSeconds) {
    // The pipe answers READY and then never reads, so the client's requests fill its 4096-byte
    // buffer until a write times out.
    DiscordPipe discord(frame(R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})"));
    DiscordClientSlot slot(init_discord);
    testing::expect_dropped_by_write_timeout(slot);
}

}  // namespace
}  // namespace orven

#endif
