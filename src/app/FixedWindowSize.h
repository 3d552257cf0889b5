#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the window system that a desktop window's present size is its only
    one, so that a window manager refuses to resize it rather than the window
    having to undo a resize afterwards. Call it again whenever the window's
    bounds were set: on X11 the framework rewrites the size hints each time. */
void holdFixedWindowSize(juce::Component& window);
