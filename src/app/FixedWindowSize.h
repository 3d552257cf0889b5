#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window system that the given size (of the window's client
    area, in the framework's units) is a desktop window's only one, so that a
    window manager refuses to resize it rather than the window having to undo
    a resize afterwards, and gives it that size where it has another. Call it
    again whenever the window's bounds were set: on X11 the framework rewrites
    the size hints each time. The size is the window's own, not the one it has
    at the moment: a window manager may have given it another for a while (its
    first 128x128), and hints made from that one would hold it there. */
void holdFixedWindowSize(juce::Component& window, juce::Rectangle<int> size);
