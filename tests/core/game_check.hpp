#pragma once
// Waiting for the running-game check, for the launch suites of both systems.

#include <chrono>
#include <thread>

#include "core/launch.hpp"

namespace orven::testing {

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
