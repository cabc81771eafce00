#pragma once
// Facts about the running process and the system's own services.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/outcome.hpp"

namespace orven::platform {

std::uint32_t process_id();
// Whether a process of this id runs now (one of another user counts too); an id just reused
// by another program reads as running, which only ever keeps a file longer.
bool process_running(std::uint32_t pid);

// A moment on the wall clock as this machine's time zone has it.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int millisecond = 0;
    int utc_offset_minutes = 0;  // east of UTC positive
};
LocalTime local_time(std::chrono::system_clock::time_point at);

// Fills `out` from the system's cryptographic random generator (which does not fail in
// practice).
Outcome random_bytes(std::span<std::uint8_t> out);

// True when the file exists, belongs to the current user and nobody else may read it
// (Linux: no group or other permission bits; Windows: its access list grants only the user,
// SYSTEM and the Administrators).
bool file_private_to_owner(const std::filesystem::path& path);

// Whether this process runs as root (Linux; never on Windows).
bool running_as_root();

}  // namespace orven::platform
