#pragma once
// Runs a stand-in from tests/peers as a child process (POSIX): the scenario goes in as a JSON
// file, the port comes back on its first output line, and its log is read after the exchange.

#ifndef _WIN32

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.hpp"
#include "util/json.hpp"

namespace orven::test {

inline std::filesystem::path peer_script(const std::string& relative) {
    return std::filesystem::path(ORVEN_SOURCE_DIR) / "tests" / "peers" / relative;
}

class Peer {
  public:
    Peer(const std::string& script, const Json& scenario) : dir_(make_temp_dir("peer")) {
        const auto scenario_file = dir_ / "scenario.json";
        std::ofstream(scenario_file) << scenario.dump();
        log_ = dir_ / "log.txt";
        std::ofstream(log_).flush();
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        const std::string python = "/usr/bin/python3";
        const std::string path = peer_script(script).string();
        const std::string log = log_.string();
        const std::string scenario_path = scenario_file.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(python.c_str(), python.c_str(), path.c_str(), "--log", log.c_str(),
                    scenario_path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        FILE* from = ::fdopen(out[0], "r");
        char line[128] = {};
        if (from == nullptr || std::fgets(line, sizeof line, from) == nullptr) {
            if (from) std::fclose(from);
            throw std::runtime_error("the stand-in " + script + " did not start");
        }
        std::fclose(from);
        port_ = static_cast<std::uint16_t>(std::stoi(std::string(line).substr(5)));
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        ::close(stdin_);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> log_lines() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path dir_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::uint16_t port_ = 0;
};

// The A2S stand-in; its log lines are {"kind", "hex"} objects.
class A2sPeer : public Peer {
  public:
    explicit A2sPeer(const Json& scenario = Json::object()) : Peer("a2s/a2s_server.py", scenario) {}

    std::vector<Json> requests(const std::string& kind = "") const {
        std::vector<Json> out;
        for (const auto& line : log_lines()) {
            Json entry = Json::parse(line);
            if (kind.empty() || entry["kind"] == kind) out.push_back(std::move(entry));
        }
        return out;
    }
};

class BattleMetricsPeer : public Peer {
  public:
    explicit BattleMetricsPeer(const Json& scenario)
        : Peer("battlemetrics/battlemetrics_server.py", scenario) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
};

// A player list whose header announces 12 players while 3 records follow.
inline Json twelve_announced_three_listed() {
    return {{"count", 12},
            {"list",
             {{{"name", "Alice"}, {"score", 3}, {"duration", 61.5}},
              {{"name", "Боб"}, {"score", -1}, {"duration", 5}},
              {{"name", "C"}, {"score", 0}, {"duration", 0.25}}}}};
}

// A loopback port with nothing behind it (bound, then released).
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Standard output written while `run` ran.
template <class F>
std::string captured_stdout(F&& run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace orven::test

#endif
