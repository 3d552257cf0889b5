// A close request that the program's own Xlib call has already read off the
// display's connection, at a moment when nothing else will come from the
// display, still closes the window within a second, and the program ends.
// The test's own connection sends the request as a window manager does; the
// program's message thread then makes a round trip of its own, which reads
// the request into Xlib's queue and leaves the connection silent.

// Before the X11 declarations, whose macros (None, Bool) would rename words of googletest's.
#include "support/CaseContext.h"

#include <gtest/gtest.h>

// The X11 declarations come with the framework's own header only when asked
// for, and only on its first inclusion in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/ApplicationEntry.h"
#include "app/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The request is to be honoured within a second; after longer, the test sends
// it again, as new traffic that lets even a loop blind to Xlib's queue end.
constexpr auto closeLimit = std::chrono::seconds(1);
constexpr auto repeatAfter = std::chrono::seconds(3);
constexpr auto windowWait = std::chrono::seconds(30);

/** The test's own connection to the display: what a window manager would do. */
class Tester
{
public:
    Tester() : x11(juce::X11Symbols::getInstance())
    {
        // Bound here already, as the framework binds them when it first opens its display.
        if (!x11->loadAllSymbols())
            return;
        display = x11->xOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        // Made before the program's connection looks them up: it names only
        // atoms that exist, and without them would take no close request.
        protocols = x11->xInternAtom(display, "WM_PROTOCOLS", False);
        deleteWindow = x11->xInternAtom(display, "WM_DELETE_WINDOW", False);
        root = x11->xRootWindow(display, x11->xDefaultScreen(display));
        x11->xSelectInput(display, root, SubstructureNotifyMask);
        x11->xSync(display, False);
    }

    ~Tester()
    {
        if (display != nullptr)
            x11->xCloseDisplay(display);
    }

    bool isOpen() const { return display != nullptr; }

    /** Sends the close request and waits until the display has handled it, so
        that the request is on its way to the program before anything after. */
    void requestClose(::Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        x11->xSendEvent(display, window, False, NoEventMask, &event);
        x11->xSync(display, False);
    }

    void watch(::Window window)
    {
        x11->xSelectInput(display, window, StructureNotifyMask);
        x11->xSync(display, False);
    }

    /** Waits for the first event of the type (and of the window, unless 0)
        until the deadline; returns it, or nothing when the time ran out. */
    std::optional<XEvent> awaitEvent(int type, ::Window window, Clock::time_point deadline)
    {
        for (;;)
        {
            while (x11->xPending(display) > 0)
            {
                XEvent event;
                x11->xNextEvent(display, &event);
                if (event.type == type && (window == 0 || event.xany.window == window ||
                                           (type == DestroyNotify && event.xdestroywindow.window == window)))
                    return event;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd connection{x11->xConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left.count()));
        }
    }

    ::Window root = 0;

private:
    juce::X11Symbols* x11;
    ::Display* display = nullptr;
    Atom protocols = None;
    Atom deleteWindow = None;
};

/** What the program's message thread saw when it read the request. */
struct Reading
{
    ::Window window = 0;
    int queuedAfterRoundTrip = 0;
    Clock::time_point at;
};

::Window mainWindowHandle()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer(i);
        if (dynamic_cast<MainWindow*>(&peer->getComponent()) != nullptr)
            return (::Window)(juce::pointer_sized_uint)peer->getNativeHandle();
    }
    return 0;
}

/** On the message thread: the window's pending paints done now and their
    follow-up messages run, so that no paint is left to bring traffic later;
    then the request, and the program's own round trip that reads it. */
void readRequestByARoundTrip(Tester& tester, std::promise<Reading>& reading)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer(i)->performAnyPendingRepaintsNow();

    juce::MessageManager::callAsync(
        [&tester, &reading]
        {
            Reading read;
            read.window = mainWindowHandle();
            tester.watch(read.window);
            tester.requestClose(read.window);

            auto* x11 = juce::X11Symbols::getInstance();
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            x11->xSync(display, False);
            read.queuedAfterRoundTrip = x11->xEventsQueued(display, QueuedAlready);
            read.at = Clock::now();
            reading.set_value(read);
        });
}

/** The tester's side, on a thread of its own: awaits the window, has the
    request read, then awaits the window's end. Returns how long the window
    outlived the request, or nothing when it did not end. */
struct Outcome
{
    bool windowShown = false;
    Reading reading;
    std::optional<Clock::duration> closedAfter;
};

Outcome closeOnceShown(Tester& tester)
{
    Outcome outcome;
    if (!tester.awaitEvent(MapNotify, 0, Clock::now() + windowWait))
    {
        juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
        return outcome;
    }
    outcome.windowShown = true;

    std::promise<Reading> reading;
    auto read = reading.get_future();
    juce::MessageManager::callAsync([&tester, &reading] { readRequestByARoundTrip(tester, reading); });
    outcome.reading = read.get();

    const auto window = outcome.reading.window;
    if (tester.awaitEvent(DestroyNotify, window, outcome.reading.at + repeatAfter))
    {
        outcome.closedAfter = Clock::now() - outcome.reading.at;
        return outcome;
    }
    tester.requestClose(window);
    tester.awaitEvent(DestroyNotify, window, Clock::now() + windowWait);
    return outcome;
}

long long inMs(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

TEST(CloseRequest, AlreadyReadByTheProgramsOwnRoundTripClosesTheWindowWithinASecond)
{
    // The run's log goes below the case's folder, not the user's.
    setenv("XDG_STATE_HOME", CaseContext::getCaseFolder().getFullPathName().toRawUTF8(), 1);

    Tester tester;
    ASSERT_TRUE(tester.isOpen()) << "no display to test on (is DISPLAY set?)";

    // The framework binds the X11 functions again as it first opens its
    // display: done here, before the tester's thread calls any of them.
    ASSERT_NE(juce::XWindowSystem::getInstance()->getDisplay(), nullptr);

    Outcome outcome;
    std::thread testerThread([&tester, &outcome] { outcome = closeOnceShown(tester); });
    const auto exitCode = runZarnUpdaterApplication(0, nullptr);
    testerThread.join();

    ASSERT_TRUE(outcome.windowShown) << "the window was not mapped within " << windowWait.count() << " s";
    // The fault's own condition: the request waits in Xlib's queue, the connection is silent.
    EXPECT_GT(outcome.reading.queuedAfterRoundTrip, 0) << "the round trip left no event in Xlib's queue";
    ASSERT_TRUE(outcome.closedAfter.has_value())
        << "the window was still open " << inMs(repeatAfter) << " ms after its close request had been read";
    EXPECT_LT(*outcome.closedAfter, closeLimit)
        << "the window closed " << inMs(*outcome.closedAfter) << " ms after its close request";
    EXPECT_EQ(exitCode, 0);
}
