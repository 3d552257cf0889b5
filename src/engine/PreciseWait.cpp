#include "engine/PreciseWait.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <thread>

#if JUCE_WINDOWS
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace
{
/** A timer of high resolution for the calling thread, or none where Windows
    has none (before Windows 10 version 1803). Closed when the thread ends. */
class ThreadTimer
{
public:
    ThreadTimer()
        : handle(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS))
    {
    }
    ~ThreadTimer()
    {
        if (handle != nullptr)
            CloseHandle(handle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    /** False when the timer could not be had or set: the caller sleeps instead. */
    bool wait(double milliseconds)
    {
        if (handle == nullptr)
            return false;
        // Relative, in units of 100 ns.
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(std::ceil(milliseconds * 10000.0));
        if (!SetWaitableTimer(handle, &due, 0, nullptr, nullptr, FALSE))
            return false;
        return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle;
};
} // namespace
#endif

void waitUntilPrecisePoint(double deadline)
{
    // A wait may end early (a signal, a timer's rounding): it is taken again for what is left.
    for (double left = deadline - juce::Time::getMillisecondCounterHiRes(); left > 0.0;
         left = deadline - juce::Time::getMillisecondCounterHiRes())
    {
#if JUCE_WINDOWS
        // Sleep and the waits of JUCE end on the system timer's tick: 1 ms
        // apart at best (JUCE asks for that period), so a pause of 2 ms takes
        // 2 to 3; and Windows 11 may not honour the request at all for a
        // process whose windows are minimised, which makes the tick 15.6 ms.
        // A timer of high resolution is not tied to that tick.
        thread_local ThreadTimer timer;
        if (!timer.wait(left))
            juce::Thread::sleep(static_cast<int>(std::ceil(left)));
#else
        // The calling thread's timer slack is added to each sleep: see askForPreciseWakeUps.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
#endif
    }
}
