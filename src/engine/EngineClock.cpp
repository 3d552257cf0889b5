#include "engine/EngineClock.h"

#include "midi/MidiManager.h"

namespace
{
class RealClock : public EngineClock
{
public:
    uint32_t getMillisecondCounter() override { return juce::Time::getMillisecondCounter(); }
    void waitForMessage(MidiManager& midi, int timeoutMs) override { midi.waitForMessage(timeoutMs); }
    void sleep(int milliseconds) override { juce::Thread::sleep(milliseconds); }
};

std::unique_ptr<EngineClock>& installedClock()
{
    static std::unique_ptr<EngineClock> clock;
    return clock;
}
} // namespace

// The real clock is made once and never replaced, so the check's thread and
// the update's thread may ask for it first without a race.
EngineClock& getEngineClock()
{
    static RealClock realClock;
    auto& installed = installedClock();
    return installed != nullptr ? *installed : realClock;
}

void setEngineClock(std::unique_ptr<EngineClock> clock)
{
    // Arrivals are stamped on the same clock as the limits they are judged by.
    auto& midi = *MidiManager::getInstance();
    if (auto* installed = clock.get())
        midi.setArrivalClock([installed] { return installed->getMillisecondCounter(); });
    else
        midi.setArrivalClock([] { return juce::Time::getMillisecondCounter(); });
    installedClock() = std::move(clock);
}
