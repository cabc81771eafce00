#pragma once
// Telling a file whose writer still runs, whatever its name has become since: the writer holds a
// mark on the file itself for as long as it writes.

#include <filesystem>
#include <memory>

namespace orven::platform {

// The mark on `path`, held until the result goes (Linux: a shared lock on the file; nothing on
// Windows, where a file open for writing can be neither removed nor renamed over). Nothing when
// the file cannot be opened.
std::shared_ptr<void> mark_as_written(const std::filesystem::path& path);

// Whether a process (this one too) holds that mark on the file at `path` itself (never through
// a link). False on Windows: the system keeps an open file there by itself.
bool writer_runs(const std::filesystem::path& path);

}  // namespace orven::platform
