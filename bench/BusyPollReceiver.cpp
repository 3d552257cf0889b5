/*
 * Spins on MidiManager's queue and copies at most maxLength bytes of the first message; 0 means
 * the time limit passed first.
 */
#include "BusyPollReceiver.h"

#include "midi/MidiManager.h"

#include <algorithm>
#include <cstring>

int receiveBusyPolling(uint8_t* buffer, int maxLength, uint32_t timeLimitMs)
{
    auto& midi = *MidiManager::getInstance();
    const uint32_t start = juce::Time::getMillisecondCounter();
    juce::MidiMessage message;

    for (;;)
    {
        if (midi.popMessage(message))
        {
            const int count = std::min(maxLength, message.getRawDataSize());
            std::memcpy(buffer, message.getRawData(), static_cast<size_t>(count));
            return count;
        }
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
        if (juce::Time::getMillisecondCounter() - start >= timeLimitMs)
            return 0;
    }
}
