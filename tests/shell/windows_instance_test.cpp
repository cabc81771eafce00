// The one-launcher claim on Windows: a named mutex and named events of the user's session, the
// same objects two launcher processes meet on (each test's own names).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/instance.hpp"

namespace orven {
namespace {

using namespace std::chrono_literals;
using platform::InstanceRole;

std::string key_of(const char* test) {
    return std::string("orven-test-") + std::to_string(GetCurrentProcessId()) + "-" + test;
}

// A later start on a thread of its own: the claim's mutex belongs to the thread that took it.
platform::InstanceClaim later_start(const std::string& key, std::chrono::milliseconds patience) {
    return std::async(std::launch::async,
                      [&] {
                          return platform::claim_instance(
                              {}, key, {},
                              [](const std::string&) {
                                  ADD_FAILURE() << "a later start was asked to come forward";
                                  return false;
                              },
                              patience);
                      })
        .get();
}

TEST(OneLauncherWindows, ALaterStartAsksTheFirstToComeForwardAndEnds) {
    const std::string key = key_of("forward");
    std::atomic<int> knocks{0};
    const auto first = platform::claim_instance({}, key, {}, [&](const std::string& id) {
        EXPECT_EQ(id, "");
        ++knocks;
        return true;
    });
    ASSERT_EQ(first.role, InstanceRole::first) << first.note;
    for (int i = 1; i <= 2; ++i) {
        const auto later = later_start(key, 30s);
        EXPECT_EQ(later.role, InstanceRole::handed_over) << later.note;
        EXPECT_EQ(later.note, "it came forward");
        EXPECT_EQ(knocks, i);
    }
}

TEST(OneLauncherWindows, AFirstThatDeclinesAndRunsOnKeepsTheLaterStartOut) {
    const std::string key = key_of("declines");
    const auto first =
        platform::claim_instance({}, key, {}, [](const std::string&) { return false; });
    ASSERT_EQ(first.role, InstanceRole::first) << first.note;
    const auto started = std::chrono::steady_clock::now();
    const auto later = later_start(key, 1s);
    EXPECT_EQ(later.role, InstanceRole::handed_over) << later.note;
    EXPECT_EQ(later.note, "it did not answer in time");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// The first start's claim goes with its thread's end, as it goes with its process's.
TEST(OneLauncherWindows, ALaterStartRunsOnceAnEndingFirstIsGone) {
    const std::string key = key_of("ending");
    std::promise<void> knocked;
    std::promise<void> claimed;
    std::promise<void> end;
    std::thread first([&] {
        const auto claim = platform::claim_instance({}, key, {}, [&](const std::string&) {
            knocked.set_value();
            return false;  // ending: it does not come forward
        });
        EXPECT_EQ(claim.role, InstanceRole::first) << claim.note;
        claimed.set_value();
        end.get_future().wait();
    });
    claimed.get_future().wait();
    auto later = std::async(std::launch::async, [&] {
        return platform::claim_instance(
            {}, key, {}, [](const std::string&) { return true; }, 30s);
    });
    knocked.get_future().wait();
    end.set_value();
    first.join();
    const auto claim = later.get();
    EXPECT_EQ(claim.role, InstanceRole::first) << claim.note;
    EXPECT_EQ(claim.note, "the launcher before this one ended");
}

}  // namespace
}  // namespace orven
#endif
