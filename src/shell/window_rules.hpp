#pragma once
// What the Windows window decides by itself, apart from the system calls that act on it: where
// and how large it is on a monitor, and which addresses it may show.

#include <string>
#include <string_view>

namespace orven {

// A rectangle in physical pixels: left, top, width, height.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};

// Logical pixels scaled to a monitor of `dpi` dots per inch (96 is 100 %).
int scale_to_dpi(int logical, unsigned dpi);

// The smallest size the user may give the window: the configured minimum at the monitor's
// scale, but never more than the monitor's work area (at 150 % a 1024×700 minimum would not
// fit a 1080p screen).
WindowSize minimum_size(WindowSize logical_minimum, unsigned dpi, const PixelRect& work_area);

// The window at start: the configured size at the monitor's scale, no larger than the work
// area, centred in it (or kept at `current` moved into it when not centred).
PixelRect initial_placement(WindowSize logical_size, unsigned dpi, const PixelRect& work_area,
                            bool center, const PixelRect& current);

// The window after a change of scale: the system's suggested rectangle, no larger than the new
// monitor's work area and with its top edge (where the page's title bar is) inside it.
PixelRect rescaled_placement(const PixelRect& suggested, const PixelRect& work_area);

// What becomes of a navigation of the view.
enum class Navigation {
    allow,         // the launcher's own page
    open_outside,  // an http(s) address: the system browser shows it instead
    refuse,        // anything else: never shown
};
Navigation navigation_for(std::string_view uri, std::string_view own_origin);

}  // namespace orven
