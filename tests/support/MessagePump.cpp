/*
 * Drives JUCE's dispatch loop from a test, in slices of 2 ms while waiting, so that callbacks can
 * fulfil the condition between two looks at it.
 */
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

bool pumpMessagesUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

void pumpMessagesFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
