#!/usr/bin/env python3
"""Keeps the window manager of a test's display awake.

openbox 3.6 can read a request off its connection (a window's map request,
a close request) into Xlib's queue and then sleep until the display sends it
something new; the window then stays unmapped, or open, until then. An
owner's desktop always has more to say (the mouse, a clock, a panel); a
test's display often nothing. A property of the root window, changed every
quarter of a second, wakes the manager: it listens to the root window's
properties, and the product does not, so no event reaches the program under
test. Ends with its display.

    desktop_beat.py [SECONDS_BETWEEN_BEATS]
"""

import ctypes
import sys
import time

PROP_MODE_REPLACE = 0
XA_CARDINAL = 6


def main() -> int:
    interval = float(sys.argv[1]) if len(sys.argv) > 1 else 0.25
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        print("desktop_beat: cannot open the display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    beat = x11.XInternAtom(display, b"_NEL_DESKTOP_BEAT", 0)
    # Format 32 data is an array of C longs.
    count = ctypes.c_long(0)
    while True:
        count.value += 1
        x11.XChangeProperty(display, root, beat, XA_CARDINAL, 32, PROP_MODE_REPLACE, ctypes.byref(count), 1)
        # Xlib ends the process itself once the display has gone.
        x11.XFlush(display)
        time.sleep(interval)


if __name__ == "__main__":
    sys.exit(main())
