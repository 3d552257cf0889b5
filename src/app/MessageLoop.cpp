// The X11 declarations come with the framework's own header only when asked
// for, and only on its first inclusion in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#if JUCE_LINUX || JUCE_BSD

// The framework's own list of the descriptors its loop waits on, with their handlers.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <vector>

namespace
{
// As the framework's own loop: a keyboard break that comes just before the
// sleep is seen when the sleep ends.
constexpr int longestSleepMs = 2000;

/** Hands the X events that an Xlib call has already read off the display's
    connection to the framework's handler for that connection, which handles
    every queued event. Returns whether there were any. Any call that awaits a
    reply from the display (a sync, a property read, the framework's look for
    a completed paint) reads every event that came before the reply, and the
    connection then stays silent. With XCB underneath, such events may wait in
    XCB's buffer rather than in Xlib's queue: counting them "after reading"
    takes both, and reads the connection without waiting. */
bool dispatchEventsAlreadyRead()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11->xEventsQueued(display, QueuedAfterReading);
        connection = x11->xConnectionNumber(display);
    }
    if (queued == 0)
        return false;

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
    return true;
}

/** Sleeps until one of the descriptors that the framework's handlers wait
    on can be read, as the framework's own loop sleeps. */
void sleepUntilADescriptorIsReady()
{
    std::vector<pollfd> descriptors;
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        descriptors.push_back({fd, POLLIN, 0});
    poll(descriptors.data(), static_cast<nfds_t>(descriptors.size()), longestSleepMs);
}
} // namespace

void runMessageLoop()
{
    auto* messageManager = juce::MessageManager::getInstance();
    // Each round runs the handler of every descriptor that is ready, and says
    // whether the quit message is still to come.
    while (messageManager->runDispatchLoopUntil(0))
    {
        if (!dispatchEventsAlreadyRead())
            sleepUntilADescriptorIsReady();
    }
}

#else

// Elsewhere the framework's loop takes every event from the system's queue itself.
void runMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoop();
}

#endif

int runApplicationWithMessageLoop()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const std::unique_ptr<juce::JUCEApplicationBase> application(juce::JUCEApplicationBase::createInstance());
    if (application == nullptr)
        return 1;

    if (application->initialiseApp())
    {
        JUCE_TRY
        {
            runMessageLoop();
        }
        JUCE_CATCH_EXCEPTION
    }
    return application->shutdownApp();
}
