// The system ping as Windows runs it: the command line, and the program taken from the
// system's own folder, wherever Windows is installed.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/ping.hpp"
#include "platform/process.hpp"

namespace orven {
namespace {

TEST(WindowsPing, IsTheSystemsPingWithOneEchoAndTwoSeconds) {
    // A bare name: run_capture looks it up in the folder GetSystemDirectoryW gives, never at a
    // fixed drive and folder.
    EXPECT_EQ(platform::ping_command("example.org"),
              (std::vector<std::string>{"ping", "-n", "1", "-w", "2000", "example.org"}));
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring program = std::wstring(system, n) + L"\\ping.exe";
    ASSERT_NE(GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    const auto out = platform::run_capture(platform::ping_command("127.0.0.1"));
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("127.0.0.1"), std::string::npos) << *out;
}

}  // namespace
}  // namespace orven

#endif
