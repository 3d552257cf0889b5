#include "engine/EngineClock.h"

#include "core/ProcessContext.h"
#include "engine/PreciseWait.h"
#include "midi/MidiManager.h"

#include <cmath>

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

    void sleepUntil(double deadline) override { waitUntilPrecisePoint(deadline); }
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

// Process-wide: the real clock holds nothing of its own, and made once it
// may be asked for first by the check's thread and the update's without a race.
EngineClock& getEngineClock()
{
    static RealClock realClock;
    auto* installed = getProcessContext().clock.get();
    return installed != nullptr ? *installed : realClock;
}

void setEngineClock(std::unique_ptr<EngineClock> clock)
{
    // Arrivals are stamped on the same clock as the limits they are judged by.
    auto& context = getProcessContext();
    context.clock = std::move(clock);
    context.arrivalCounter = context.clock;
}
