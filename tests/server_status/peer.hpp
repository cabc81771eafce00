#pragma once
// Runs a stand-in from tests/peers as a child process (POSIX): the scenario goes in as a JSON
// file, the port comes back on its first output line, and its log is read after the exchange.

#ifndef _WIN32

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace orven::test {

class Peer {
  public:
    Peer(const std::string& script, const Json& scenario)
        : dir_(make_temp_dir("peer")), log_(dir_ / "log.txt") {
        const auto scenario_file = dir_ / "scenario.json";
        std::ofstream(scenario_file) << scenario.dump();
        std::ofstream(log_).flush();
        child_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", peer_script(script), "--log",
                                     log_.string(), scenario_file.string()},
            std::vector<std::string>{}, Child::Input::Pipe);
        try {
            port_ = static_cast<std::uint16_t>(
                std::stoi(child_->read_line(std::chrono::seconds(60)).substr(5)));
        } catch (const std::exception&) {
            throw std::runtime_error("the stand-in " + script + " did not start");
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        child_.reset();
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
    std::unique_ptr<Child> child_;  // ends when its standard input closes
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
