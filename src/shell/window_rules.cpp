/*
 * Turns configured logical sizes into physical-pixel rectangles for a monitor, and sorts view
 * navigations into allowed, opened outside, or refused. Each placement function clamps the size to
 * the work area before it positions the window, so the result never exceeds the monitor it starts
 * on or moves to. initial_placement and minimum_size share scale_to_dpi for the scaling.
 */
#include "shell/window_rules.hpp"

#include <algorithm>

namespace orven {
namespace {

// Worked case: at 1900, size 400, low 0, span 1920 gives min(1900, 1520) = 1520, so the window
// shifts left; when size exceeds span, the max returns low.
int clamp_into(int at, int size, int low, int span) {
    // When it does not fit, the start edge wins: the page's title bar is at the top left.
    return std::max(low, std::min(at, low + span - size));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Lowers ASCII letters only; every other byte is compared as it is.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

}  // namespace

int scale_to_dpi(int logical, unsigned dpi) {
    // A dpi of zero is taken as 100 %.
    if (dpi == 0) dpi = 96;
    // Adding 48 (half of 96) rounds to the nearest pixel: 1024 at 144 dpi gives (147456 + 48) / 96
    // = 1536. The wide product keeps large values from overflowing int.
    return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

WindowSize minimum_size(WindowSize logical_minimum, unsigned dpi, const PixelRect& work_area) {
    return {std::min(scale_to_dpi(logical_minimum.width, dpi), work_area.width),
            std::min(scale_to_dpi(logical_minimum.height, dpi), work_area.height)};
}

PixelRect initial_placement(WindowSize logical_size, unsigned dpi, const PixelRect& work_area,
                            bool center, const PixelRect& current) {
    PixelRect out;
    out.width = std::min(scale_to_dpi(logical_size.width, dpi), work_area.width);
    out.height = std::min(scale_to_dpi(logical_size.height, dpi), work_area.height);
    if (center) {
        // Worked case: a work area at x 0, 1920 wide, with a 1536-wide window gives x = 192.
        out.x = work_area.x + (work_area.width - out.width) / 2;
        out.y = work_area.y + (work_area.height - out.height) / 2;
    } else {
        out.x = clamp_into(current.x, out.width, work_area.x, work_area.width);
        out.y = clamp_into(current.y, out.height, work_area.y, work_area.height);
    }
    return out;
}

PixelRect rescaled_placement(const PixelRect& suggested, const PixelRect& work_area) {
    PixelRect out = suggested;
    // Position is copied from the suggestion; only the size is cut to the work area here.
    out.width = std::min(suggested.width, work_area.width);
    out.height = std::min(suggested.height, work_area.height);
    // Only the top edge is held: the window may still be half on the monitor it is being
    // dragged from, and a drag would fight any other correction.
    out.y = std::max(suggested.y, work_area.y);
    return out;
}

Navigation navigation_for(std::string_view uri, std::string_view own_origin) {
    // An empty origin never allows a navigation, and the origin prefix is compared
    // case-sensitively.
    if (!own_origin.empty() && uri.starts_with(own_origin)) {
        const std::string_view rest = uri.substr(own_origin.size());
        // The byte after the origin must end it, so the origin followed by more host characters or
        // a port is not the launcher's own page.
        if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
            return Navigation::allow;
        }
    }
    if (starts_with_ignoring_case(uri, "https://") || starts_with_ignoring_case(uri, "http://")) {
        return Navigation::open_outside;
    }
    return Navigation::refuse;
}

}  // namespace orven
