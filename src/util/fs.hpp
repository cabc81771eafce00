#pragma once
// Paths carried as UTF-8 text and whole-file reads and writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orven {

// UTF-8 text to a path and back (never the system code page on Windows).
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

std::optional<std::string> read_file(const std::filesystem::path& path);
// Creates or replaces the whole file; false on any failure.
bool write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace orven
