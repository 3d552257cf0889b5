/*
 * Turns WinMM driver notifications into whole MIDI messages for one callback. Short data is
 * unpacked, long data is clipped to the buffer size, and both feed the same concatenator. One lock
 * covers the running flag, the concatenator and the callback's run, so stop() waits for a delivery
 * under way. The callback must therefore not call start() or stop() on its own handler: the mutex
 * is not recursive.
 */
#include "midi/WinMmInputHandler.h"

#include "midi/MidiTrace.h"

#include <algorithm>

namespace
{
// An error line shows this many bytes of what the driver refused.
constexpr size_t tracedBytes = 16;

// In seconds, the unit of JUCE's own input time stamps.
double now()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// A first byte below 0x80 is no status and gives 0, which shortData ignores and shortError traces
// as one byte.
int shortMessageLength(uint8_t status)
{
    return status >= 0x80 ? juce::MidiMessage::getMessageLengthFromFirstByte(status) : 0;
}

// Lowest byte first: 0x00643C90 becomes 90 3C 64.
void unpack(uint32_t packed, uint8_t (&bytes)[3])
{
    for (int i = 0; i < 3; ++i)
        bytes[i] = (uint8_t)(packed >> (8 * i));
}

void traceError(const char* kind, const uint8_t* bytes, size_t count)
{
    const size_t shown = std::min(count, tracedBytes);
    auto line = juce::String("[Input] ") + kind + " " + juce::String((int)count) + " bytes";
    if (shown > 0)
        line << ": " << juce::String::toHexString(bytes, (int)shown, 1).toUpperCase();
    if (shown < count)
        line << " ...";
    writeMidiTraceLine(line.toStdString());
}
} // namespace

WinMmInputHandler::WinMmInputHandler(juce::MidiInputCallback& callbackToUse, HandBack handBackToUse)
    : callback(callbackToUse), handBack(std::move(handBackToUse))
{
}

void WinMmInputHandler::start()
{
    const std::lock_guard<std::mutex> scope(lock);
    concatenator.reset();
    running = true;
}

void WinMmInputHandler::stop()
{
    const std::lock_guard<std::mutex> scope(lock);
    running = false;
}

void WinMmInputHandler::shortData(uint32_t packed)
{
    uint8_t bytes[3];
    unpack(packed, bytes);
    const int length = shortMessageLength(bytes[0]);
    const std::lock_guard<std::mutex> scope(lock);
    if (running && length > 0)
        concatenator.pushMidiData(bytes, length, now(), (juce::MidiInput*)nullptr, callback);
}

void WinMmInputHandler::longData(int buffer, const uint8_t* bytes, size_t count)
{
    const std::lock_guard<std::mutex> scope(lock);
    // A stopping driver hands every buffer back this way: those stay with it.
    if (!running)
        return;
    count = std::min(count, (size_t)bufferSize);
    if (count > 0)
        concatenator.pushMidiData(bytes, (int)count, now(), (juce::MidiInput*)nullptr, callback);
    // Handed back last, because the driver may refill the buffer as soon as it has it.
    handBack(buffer);
}

void WinMmInputHandler::shortError(uint32_t packed)
{
    uint8_t bytes[3];
    unpack(packed, bytes);
    const std::lock_guard<std::mutex> scope(lock);
    if (running)
        traceError("MIM_ERROR", bytes, (size_t)std::max(1, shortMessageLength(bytes[0])));
}

void WinMmInputHandler::longError(int buffer, const uint8_t* bytes, size_t count)
{
    const std::lock_guard<std::mutex> scope(lock);
    if (!running)
        return;
    count = std::min(count, (size_t)bufferSize);
    traceError("MIM_LONGERROR", bytes, count);
    // Without this, the next data would be joined to the broken message's beginning.
    concatenator.reset();
    handBack(buffer);
}
