#pragma once
// What the core tests share: the scratch folder and the file helpers of tests/support, and
// waiting for the running-game check.

#include <chrono>
#include <thread>

#include "core/launch.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace orven::testing {

using test::lines_of;
using test::TempDir;
using test::wait_for_file;
using test::write_script;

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
