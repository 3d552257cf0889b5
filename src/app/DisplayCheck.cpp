/*
 * Tries to open an X display on Linux and closes it at once; other platforms report one without a
 * test.
 */
#include "app/DisplayCheck.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

bool isDisplayAvailable()
{
#if JUCE_LINUX
    // JUCE loads libX11 itself at run time; do the same rather than link it.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));

    bool available = false;
    if (openDisplay != nullptr && closeDisplay != nullptr)
    {
        // A null name makes Xlib use the DISPLAY variable.
        if (void* display = openDisplay(nullptr))
        {
            closeDisplay(display);
            available = true;
        }
    }

    // Comes last, since both function pointers lead into this library.
    dlclose(x11);
    return available;
#else
    return true;
#endif
}
