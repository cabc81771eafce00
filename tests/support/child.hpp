#pragma once
// A program run beside a test (a stand-in from tests/peers, orven-cli, a tool): its standard
// output on a pipe, its standard input on one too when asked (a stand-in that ends when it is
// closed). Ended by SIGTERM and waited for when it goes. POSIX only.

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orven::test {

// A stand-in's program file under tests/peers.
inline std::string peer_script(const std::string& relative) {
    return std::string(ORVEN_SOURCE_DIR) + "/tests/peers/" + relative;
}

class Child {
  public:
    enum class Input { Inherit, Pipe };

    // `environment` entries NAME=VALUE are added to (or replace) this process's own.
    explicit Child(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {}, Input input = Input::Inherit) {
        if (argv.empty()) throw std::runtime_error("nothing to start");
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        int in[2] = {-1, -1};
        if (input == Input::Pipe && pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (input == Input::Pipe) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::vector<std::string> env_text;
        auto overridden = [&](std::string_view entry) {
            for (const auto& e : environment) {
                if (entry.substr(0, entry.find('=') + 1) ==
                    std::string_view(e).substr(0, e.find('=') + 1))
                    return true;
            }
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e) {
            if (!overridden(*e)) env_text.emplace_back(*e);
        }
        for (const auto& e : environment) env_text.push_back(e);
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
        if (input == Input::Pipe) {
            close(in[0]);
            in_ = in[1];
        }
        if (rc != 0) {
            pid_ = -1;
            close_input();
            close(out_);
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~Child() {
        close_input();
        stop();
        close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // One line of its output, or throws when none comes in time.
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                throw std::runtime_error("no line from the child in time");
            }
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof(chunk));
            if (n <= 0) throw std::runtime_error("the child closed its output");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Everything it writes until it ends.
    std::string read_all() {
        char chunk[4096];
        for (ssize_t n; (n = read(out_, chunk, sizeof(chunk))) > 0;)
            buffer_.append(chunk, static_cast<std::size_t>(n));
        std::string out = std::move(buffer_);
        buffer_.clear();
        return out;
    }
    // The exit status; `usage`, when given, receives what the child used (its peak memory).
    int wait(struct rusage* usage = nullptr) {
        int status = 0;
        struct rusage ignored {};
        if (pid_ > 0 && wait4(pid_, &status, 0, usage != nullptr ? usage : &ignored) == pid_) {
            pid_ = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Text on its standard input (with Input::Pipe); false when it could not all be written.
    bool write_input(std::string_view text) {
        while (in_ >= 0 && !text.empty()) {
            const ssize_t n = write(in_, text.data(), text.size());
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return text.empty();
    }
    // Its standard input reaches its end (with Input::Pipe).
    void close_input() {
        if (in_ < 0) return;
        close(in_);
        in_ = -1;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};

// The id of a process that has ended: a child started and waited for here (the system gives
// the id to no other process at once).
inline pid_t ended_process_id() {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) _exit(0);
    if (waitpid(child, nullptr, 0) != child) throw std::runtime_error("waitpid failed");
    return child;
}

}  // namespace orven::test

#endif
