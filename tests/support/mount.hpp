#pragma once
// A small file system of a test's own, mounted over a folder of its scratch tree (root only):
// a full disk, or a read-only one, where the test needs the system's own refusal.

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orven::test {

class TmpfsMount {
  public:
    // `options` as mount(8) takes them for tmpfs, e.g. "size=64k".
    TmpfsMount(std::filesystem::path at, const std::string& options) : at_(std::move(at)) {
        if (::geteuid() != 0) {
            why_not_ = "mounting a small file system needs root";
            return;
        }
        std::filesystem::create_directories(at_);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_not_ = std::string("this system lets no tmpfs be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty once mounted; else why not, for GTEST_SKIP.
    const std::string& why_not() const { return why_not_; }

    // What is written stays; nothing more can be.
    bool make_read_only() {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace orven::test
#endif
