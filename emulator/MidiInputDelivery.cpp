#include "emulator/MidiInputDelivery.h"

namespace
{
constexpr uint8_t startOfExclusive = 0xF0;
// The real-time bytes JUCE's input passes out of an exclusive message; 0xF9,
// which no device sends, would end it there instead.
bool isPassedOut(uint8_t byte)
{
    return byte == 0xF8 || byte >= 0xFA;
}
} // namespace

std::vector<juce::MidiMessage> splitAsMidiInputDelivers(const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    const double time = message.getTimeStamp();
    if (size < 3 || bytes[0] != startOfExclusive)
        return {message};

    std::vector<juce::MidiMessage> delivered;
    juce::MemoryBlock exclusive;
    for (int i = 0; i < size; ++i)
    {
        if (i > 0 && isPassedOut(bytes[i]))
            delivered.emplace_back(bytes[i], time);
        else
            exclusive.append(bytes + i, 1);
    }
    if (delivered.empty())
        return {message};

    // The exclusive message keeps the time of its first byte, as JUCE's input gives it.
    delivered.emplace_back(exclusive.getData(), (int)exclusive.getSize(), time);
    return delivered;
}
