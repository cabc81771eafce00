#pragma once
// Helpers the core tests share: a temporary folder removed at the end, scripts, and waiting
// for a file that a child writes.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/launch.hpp"
#include "support/test_env.hpp"

namespace orven::testing {

struct TempDir {
    std::filesystem::path path = orven::test::make_temp_dir("core");
    TempDir() = default;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::filesystem::path write_script(const std::filesystem::path& file,
                                          const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

// The children write their files whole (small, or renamed into place).
inline bool wait_for_file(const std::filesystem::path& file,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        if (std::filesystem::file_size(file, ec) > 0 && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until the running-game check gives `expected`, for at most a minute.
inline bool game_check_becomes(bool expected) {
    // The Steam stand-in's launch chain takes a while on a busy machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (is_game_running() == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return is_game_running() == expected;
}

}  // namespace orven::testing
