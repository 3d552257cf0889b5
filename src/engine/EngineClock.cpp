#include "engine/EngineClock.h"

#include "core/ProcessContext.h"
#include "midi/MidiManager.h"

#include <chrono>
#include <cmath>
#include <thread>

#if JUCE_LINUX
#include <sys/prctl.h>
#endif

namespace
{
class RealClock : public EngineClock
{
public:
    uint32_t getMillisecondCounter() override { return juce::Time::getMillisecondCounter(); }
    void waitForMessage(MidiManager& midi, int timeoutMs) override { midi.waitForMessage(timeoutMs); }
    void sleep(int milliseconds) override { juce::Thread::sleep(milliseconds); }
    double getPrecisePoint() override { return juce::Time::getMillisecondCounterHiRes(); }

    void sleepUntil(double deadline) override
    {
        // A sleep may end early (a signal) or, on Windows, in whole milliseconds.
        for (double left = deadline - getPrecisePoint(); left > 0.0; left = deadline - getPrecisePoint())
        {
#if JUCE_WINDOWS
            juce::Thread::sleep(static_cast<int>(std::ceil(left)));
#else
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
#endif
        }
    }
};
} // namespace

void EngineClock::sleepUntil(double deadline)
{
    const double left = deadline - getPrecisePoint();
    if (left > 0.0)
        sleep(static_cast<int>(std::ceil(left)));
}

void askForPreciseWakeUps()
{
#if JUCE_LINUX
    // 1 ns: the smallest slack the kernel takes. A failure leaves the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

// The real clock is made once and never replaced, so the check's thread and
// the update's thread may ask for it first without a race.
EngineClock& getEngineClock()
{
    static RealClock realClock;
    auto* installed = getProcessContext().clock.get();
    return installed != nullptr ? *installed : realClock;
}

void setEngineClock(std::unique_ptr<EngineClock> clock)
{
    // Arrivals are stamped on the same clock as the limits they are judged by.
    // MidiManager outlives a context, so it holds the clock it stamps with.
    std::shared_ptr<EngineClock> installed = std::move(clock);
    auto& midi = *MidiManager::getInstance();
    if (installed != nullptr)
        midi.setArrivalClock([installed] { return installed->getMillisecondCounter(); });
    else
        midi.setArrivalClock([] { return juce::Time::getMillisecondCounter(); });
    getProcessContext().clock = std::move(installed);
}
