#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gives a desktop window's name to the window system in the form today's
    window managers, task bars and pagers read (UTF-8, as _NET_WM_NAME and
    _NET_WM_ICON_NAME), besides the old one the framework sets itself. Call it
    whenever the window's native window is made again: a new one starts
    without these. */
void announceWindowTitle(juce::Component& window);
