#pragma once
// Replacing a file's whole content so that a crash or a full disk never leaves a cut file.

#include <filesystem>
#include <string_view>

#include "platform/outcome.hpp"

namespace orven::platform {

// Writes `data` to a temporary file in the same folder, flushes it to disk and renames it over
// `path`, so the file is at every moment either the old one or the new one. An existing file
// that this user may not write is left as it is. On any failure the old file stays byte for
// byte, the temporary file is removed, and the outcome says why. A symbolic link is written
// through: its final target is replaced and the link stays.
Outcome replace_file(const std::filesystem::path& path, std::string_view data);

// Where a write of `path` lands: the end of its chain of symbolic links (the path itself when
// it is none); nothing when the chain does not end.
Maybe<std::filesystem::path> link_target(const std::filesystem::path& path);

// The temporary file's name: beside `path`, hidden, unique to this call of this process.
std::filesystem::path temp_sibling(const std::filesystem::path& path);
// Whether `name` is one that temp_sibling gave for `path` in a process that no longer runs, so
// that nobody will finish or remove it (another launcher or orven-cli may be writing its own).
bool is_abandoned_temp_sibling(const std::filesystem::path& path, std::string_view name);

}  // namespace orven::platform
