#pragma once

/** True when a window can be opened: on Linux an X display answers. JUCE
    crashes when it has no display at all, so the entry point asks first. */
bool isDisplayAvailable();
