#pragma once
// The Discord IPC stand-in on one endpoint of a temporary runtime folder.

#include <sys/stat.h>

#include <thread>

#include "test_support.hpp"
#include "util/json.hpp"

namespace orven::testing {

class DiscordPeer {
  public:
    // Listens on `socket`, a path under `dir` (folders made as needed).
    DiscordPeer(const TempDir& dir, const std::string& socket, const std::string& reply = "ready",
                std::optional<int> as_uid = std::nullopt)
        : record_(dir.path / ("frames-" + flat(socket) + ".jsonl")),
          child_(argv(dir, socket, reply, as_uid)) {
        if (child_.read_line() != "READY")
            throw std::runtime_error("the Discord peer did not start");
    }
    // On discord-ipc-INDEX right in `dir`.
    DiscordPeer(const TempDir& dir, int index, const std::string& reply = "ready",
                std::optional<int> as_uid = std::nullopt)
        : DiscordPeer(dir, "discord-ipc-" + std::to_string(index), reply, as_uid) {}

    // The frames received so far, waiting until there are at least `count`.
    std::vector<Json> frames(std::size_t count = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::vector<Json> out;
            for (const auto& line : lines_of(slurp(record_))) out.push_back(Json::parse(line));
            if (out.size() >= count || std::chrono::steady_clock::now() > deadline) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void stop() { child_.stop(); }

  private:
    static std::string flat(std::string path) {
        for (char& c : path)
            if (c == '/') c = '_';
        return path;
    }

    std::vector<std::string> argv(const TempDir& dir, const std::string& socket,
                                  const std::string& reply, std::optional<int> as_uid) const {
        // Made here so that a peer running as another user can still write to them.
        const auto folder = std::filesystem::path(dir.str(socket)).parent_path();
        std::filesystem::create_directories(folder);
        if (as_uid) ::chmod(folder.c_str(), 0777);
        { std::ofstream touch(record_); }
        ::chmod(record_.c_str(), 0666);
        std::vector<std::string> out = {
            "/usr/bin/python3", peer_script("discord/discord_ipc_peer.py"),
            "--socket",         dir.str(socket),
            "--record",         record_.string(),
            "--reply",          reply};
        if (as_uid) {
            out.push_back("--as-uid");
            out.push_back(std::to_string(*as_uid));
        }
        return out;
    }

    std::filesystem::path record_;
    Child child_;
};

}  // namespace orven::testing
