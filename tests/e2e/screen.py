"""The X screen as the player sees and touches it, windows of their own included: a drop-down's
open list is one, which the driver's screenshot (the web view alone) does not hold and the
driver's clicks do not open.

    screen.py shot OUT.png [X Y WIDTH HEIGHT]
        Writes the whole screen to OUT.png. With a rectangle, prints as JSON what it shows: the
        mean brightness of its pixels (0 to 255) and the share of them brighter than 160.
    screen.py click X Y
        A press and release of the first mouse button at that point, through the X server's test
        extension, as a mouse makes them.
"""
import ctypes
import json
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def shot(out, rect):
    root = Gdk.get_default_root_window()
    if root is None:
        sys.exit("no display")
    width, height = root.get_width(), root.get_height()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
    picture.savev(out, "png", [], [])
    if not rect:
        return
    x, y, w, h = (int(v) for v in rect)
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    pixels = picture.get_pixels()
    stride, channels = picture.get_rowstride(), picture.get_n_channels()
    total = bright = count = 0
    for row in range(y, y + h):
        line = pixels[row * stride + x * channels : row * stride + (x + w) * channels]
        for i in range(0, len(line), channels):
            luma = 0.2126 * line[i] + 0.7152 * line[i + 1] + 0.0722 * line[i + 2]
            total += luma
            bright += luma > 160
            count += 1
    print(json.dumps({"mean": total / max(count, 1), "bright": bright / max(count, 1)}))


def click(x, y):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    if not display:
        sys.exit("no display")
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, False)
    for pressed in (True, False):
        # A moment between the events, as between a real press and release.
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(display, 1, pressed, 0)
        x11.XSync(display, False)
    x11.XCloseDisplay(display)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "shot":
        shot(sys.argv[2], sys.argv[3:7])
    elif len(sys.argv) == 4 and sys.argv[1] == "click":
        click(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
