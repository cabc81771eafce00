#pragma once
// A test's own scratch folder, removed with everything in it when the test is done.

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_env.hpp"

namespace orven::test {

struct TempDir {
    explicit TempDir(const std::string& tag = "test") : path(make_temp_dir(tag)) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, or a name in it, as text.
    std::string str(const std::string& name = "") const {
        return name.empty() ? path.string() : (path / name).string();
    }

    std::filesystem::path path;
};

}  // namespace orven::test
