// The X11 declarations come with the framework's own header only when asked
// for, and only on its first inclusion in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/WindowTitle.h"

#if JUCE_LINUX || JUCE_BSD

void announceWindowTitle(juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // JUCE 7 sets only WM_NAME (and WM_ICON_NAME), in the locale's encoding.
    // Window managers and task bars that follow the desktop's conventions
    // read the UTF-8 _NET_WM_NAME first and show nothing, or "N/A", without
    // it. The property goes through the framework's own connection, after
    // the framework's own requests.
    const auto title = window.getName().toStdString();
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = windowSystem->getDisplay();
    const auto native = (::Window)(juce::pointer_sized_uint)peer->getNativeHandle();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const Atom utf8String = x11->xInternAtom(display, "UTF8_STRING", False);
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    {
        x11->xChangeProperty(display, native, x11->xInternAtom(display, property, False), utf8String, 8,
                             PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                             static_cast<int>(title.size()));
    }
    x11->xFlush(display);
}

#else

// Elsewhere the window system takes the framework's title as it is.
void announceWindowTitle(juce::Component&) {}

#endif
