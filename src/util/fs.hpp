#pragma once
// Paths carried as UTF-8 text and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orven {

// UTF-8 text to a path and back (never the system code page on Windows).
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

std::optional<std::string> read_file(const std::filesystem::path& path);
// A file read whole only when it is a regular file (links followed) of at most `max_bytes`:
// anything else is never opened for reading, so a FIFO cannot block and a huge file cannot
// fill memory.
enum class FileRead { Read, Missing, NotRegular, TooLarge, Failed };
struct BoundedRead {
    FileRead result = FileRead::Failed;
    std::string data;  // when Read
};
BoundedRead read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Whether two files hold the same bytes; false when either cannot be read.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes what `is_leftover` names among the entries right in `folder` (never inside a
// subfolder, never through a link), one diagnostic line each after `tag`.
void remove_leftovers(const std::filesystem::path& folder,
                      const std::function<bool(std::string_view name)>& is_leftover,
                      std::string_view tag);

// Creates or replaces the whole file; false on any failure.
bool write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace orven
