// The X11 declarations come with the framework's own header only when asked
// for, and only on its first inclusion in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/FixedWindowSize.h"

#if JUCE_LINUX || JUCE_BSD

void holdFixedWindowSize(juce::Component& window, juce::Rectangle<int> size)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // JUCE 7 sets the window's non-resizable hints and then overwrites them
    // with its placement hints in the same call, so a window manager that
    // honours a client's or a tool's resize request grants it. The request
    // then reaches the window as an event that X11's queue can hold back
    // until the next input, and the window shows at the other size meanwhile.
    // These hints keep the placement and add the fixed size. They go through
    // the framework's own connection, after the framework's own requests.
    const auto scale = peer->getPlatformScaleFactor();
    const auto place = (peer->getBounds().getPosition().toDouble() * scale).roundToInt();
    const auto bounds = juce::Rectangle<int>(place.x, place.y, juce::roundToInt(size.getWidth() * scale),
                                             juce::roundToInt(size.getHeight() * scale));
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();
    if (hints == nullptr)
        return;

    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = bounds.getX();
    hints->y = bounds.getY();
    hints->width = hints->min_width = hints->max_width = bounds.getWidth();
    hints->height = hints->min_height = hints->max_height = bounds.getHeight();
    auto* display = windowSystem->getDisplay();
    x11->xSetWMNormalHints(display, (::Window)(juce::pointer_sized_uint)peer->getNativeHandle(), hints);
    x11->xFree(hints);
    x11->xFlush(display);
}

#else

// Elsewhere the framework's non-resizable window style holds by itself.
void holdFixedWindowSize(juce::Component&, juce::Rectangle<int>) {}

#endif
