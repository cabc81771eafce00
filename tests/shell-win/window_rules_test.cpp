// Where the Windows window goes on monitors of several sizes and scales, and which addresses
// it shows. Runs natively and under wine.

#include "shell/window_rules.hpp"

#include <gtest/gtest.h>

namespace orven {
namespace {

constexpr WindowSize kSize{1280, 800};
constexpr WindowSize kMinimum{1024, 700};

TEST(WindowPlacement, FitsTheWorkAreaOfEveryMonitorAndScale) {
    struct Case {
        const char* monitor;
        unsigned dpi;
        PixelRect work;
        PixelRect window;
        WindowSize minimum;
    };
    const Case cases[] = {
        {"1080p at 100 %", 96, {0, 0, 1920, 1040}, {320, 120, 1280, 800}, {1024, 700}},
        {"1366×768, no taskbar", 96, {0, 0, 1366, 768}, {43, 0, 1280, 768}, {1024, 700}},
        {"1366×768 with a taskbar", 96, {0, 0, 1366, 728}, {43, 0, 1280, 728}, {1024, 700}},
        {"1080p at 150 %", 144, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, {1536, 1040}},
        {"1366×768 at 144 DPI", 144, {0, 0, 1366, 728}, {0, 0, 1366, 728}, {1366, 728}},
        {"taskbar on top of a second monitor",
         96,
         {1920, 40, 2560, 1400},
         {2560, 340, 1280, 800},
         {1024, 700}},
    };
    for (const Case& c : cases) {
        const PixelRect at = initial_placement(kSize, c.dpi, c.work, true, {});
        EXPECT_EQ(at, c.window) << c.monitor;
        EXPECT_GE(at.y, c.work.y) << c.monitor << ": the title bar is on screen";
        EXPECT_LE(at.y + at.height, c.work.y + c.work.height) << c.monitor;
        EXPECT_EQ(minimum_size(kMinimum, c.dpi, c.work), c.minimum) << c.monitor;
    }
    // Not centred: the given place, moved into the work area.
    EXPECT_EQ(initial_placement(kSize, 96, {0, 0, 1920, 1040}, false, {900, -50, 0, 0}),
              (PixelRect{640, 0, 1280, 800}));
}

TEST(WindowPlacement, AScaleChangeKeepsTheSuggestedRectangleInsideTheWorkArea) {
    const PixelRect work{0, 0, 1920, 1040};
    // The system's suggestion as it is, when it fits.
    EXPECT_EQ(rescaled_placement({100, 100, 1600, 1000}, work), (PixelRect{100, 100, 1600, 1000}));
    // Too large for the new monitor: the work area's size, the top edge inside it.
    EXPECT_EQ(rescaled_placement({-40, -96, 2000, 1250}, work), (PixelRect{-40, 0, 1920, 1040}));
    // A monitor whose work area begins below a top taskbar.
    EXPECT_EQ(rescaled_placement({10, 5, 800, 600}, {0, 40, 1920, 1000}),
              (PixelRect{10, 40, 800, 600}));
}

TEST(WindowNavigation, OnlyTheOwnPageIsShownAndWebLinksGoOutside) {
    const std::string own = "http://127.0.0.1:8123";
    struct Case {
        const char* uri;
        Navigation expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8123/index.html", Navigation::allow},
        {"http://127.0.0.1:8123", Navigation::allow},
        {"http://127.0.0.1:8123/?x#y", Navigation::allow},
        {"http://127.0.0.1:81234/index.html", Navigation::open_outside},  // another port
        {"http://127.0.0.1:8123@evil.example/", Navigation::open_outside},
        {"https://example.com/page", Navigation::open_outside},
        {"HTTPS://EXAMPLE.COM/", Navigation::open_outside},
        {"file:///C:/Users/player/Desktop/mod.zip", Navigation::refuse},
        {"about:blank", Navigation::refuse},
        {"javascript:alert(1)", Navigation::refuse},
        {"data:text/html,<p>x</p>", Navigation::refuse},
        {"steam://run/221100", Navigation::refuse},
        {"", Navigation::refuse},
    };
    for (const Case& c : cases) EXPECT_EQ(navigation_for(c.uri, own), c.expected) << c.uri;
    EXPECT_EQ(navigation_for("http://127.0.0.1:8123/", ""), Navigation::open_outside);
}

}  // namespace
}  // namespace orven
