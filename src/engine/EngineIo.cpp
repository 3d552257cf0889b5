#include "engine/EngineIo.h"

#include "core/PrintableText.h"
#include "engine/EngineClock.h"
#include "engine/EngineOutputs.h"
#include "engine/SystemFile.h"
#include "midi/MidiManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define NEL_FENCE_RECEIVED_BYTES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEL_FENCE_RECEIVED_BYTES 1
#endif
#endif

#if NEL_FENCE_RECEIVED_BYTES
#include <sanitizer/asan_interface.h>
#endif

namespace
{
/** How many of a passed or dropped message's first bytes its trace line shows. */
constexpr int tracedMessageBytes = 8;

// Under AddressSanitizer the part of a receive buffer that no received byte
// filled is made unreadable, so a parse that reads beyond what arrived is
// caught even though the buffer itself is larger. Elsewhere this does nothing.
void fenceUnreceived(uint8_t* buffer, int received, int capacity)
{
#if NEL_FENCE_RECEIVED_BYTES
    ASAN_UNPOISON_MEMORY_REGION(buffer, static_cast<size_t>(capacity));
    ASAN_POISON_MEMORY_REGION(buffer + received, static_cast<size_t>(capacity - received));
#else
    juce::ignoreUnused(buffer, received, capacity);
#endif
}

void unfence(uint8_t* buffer, int capacity)
{
    fenceUnreceived(buffer, capacity, capacity);
}

int copyMessage(const juce::MidiMessage& message, uint8_t* buffer, int maxLength)
{
    const int count = std::min(maxLength, message.getRawDataSize());
    unfence(buffer, maxLength);
    std::memcpy(buffer, message.getRawData(), static_cast<size_t>(count));
    fenceUnreceived(buffer, count, maxLength);
    return count;
}

bool isExclusive(const juce::MidiMessage& message)
{
    return message.getRawDataSize() > 0 && message.getRawData()[0] == 0xF0;
}

// "[Receive] PASSED 3 bytes: 90 3C 64": the message's length and its first bytes.
std::string describeMessage(const char* verdict, const juce::MidiMessage& message)
{
    const int length = message.getRawDataSize();
    char line[64] = {};
    int used = std::snprintf(line, sizeof(line), "[Receive] %s %d bytes:", verdict, length);
    const int shown = std::min(length, tracedMessageBytes);
    for (int i = 0; i < shown && used > 0 && used < static_cast<int>(sizeof(line)); ++i)
        used += std::snprintf(line + used, sizeof(line) - static_cast<size_t>(used), " %02X",
                              message.getRawData()[i]);
    return line;
}

int remainingWait(uint32_t timeLimitMs, uint32_t elapsedMs)
{
    return static_cast<int>(std::min<uint32_t>(timeLimitMs - elapsedMs, static_cast<uint32_t>(INT_MAX)));
}

// Texts may hold 8-bit characters from a file or a device: UTF-8 when valid,
// otherwise each byte is taken as its own character.
juce::String toDisplayString(const char* text)
{
    if (text == nullptr)
        return {};

    if (juce::CharPointer_UTF8::isValidString(text, INT_MAX))
        return juce::String::fromUTF8(text);

    juce::String result;
    for (auto* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
        result += juce::String::charToString(static_cast<juce::juce_wchar>(*c));

    return result;
}

// Every trace line is bounded: the longest text is a 255-character message.
std::string traceLine(const char* format, int row, int column, const char* text)
{
    char line[engineTextSize + 64] = {};
    std::snprintf(line, sizeof(line), format, row, column, text != nullptr ? text : "");
    return line;
}
} // namespace

EngineIo::EngineIo(EngineOutputs& target)
    : transmitBuffer(transmitBufferSize), dataBuffer(dataBufferSize), replyBuffer(replyBufferSize),
      outputs(target)
{
}

bool EngineIo::sendExclusive(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0)
        return false;

    // Whatever arrived before this request cannot be its answer.
    dropQueuedMessages();
    unfence(replyBuffer.data(), replyBufferSize);
    return MidiManager::getInstance()->sendMessage(juce::MidiMessage(data, length, 0.0));
}

void EngineIo::dropQueuedMessages()
{
    // What is queued now, and nothing that comes while it is traced: a flood
    // of messages cannot keep the request from being sent.
    auto& midi = *MidiManager::getInstance();
    for (const auto& message : midi.takeQueuedMessages())
        outputs.writeTraceLine(describeMessage("STALE", message));
    traceDroppedMessages();
}

void EngineIo::traceDroppedMessages()
{
    const size_t dropped = MidiManager::getInstance()->takeDroppedCount();
    if (dropped == 0)
        return;

    char line[96] = {};
    std::snprintf(line, sizeof(line), "[Receive] DROPPED %zu messages: the queue was full", dropped);
    outputs.writeTraceLine(line);
}

int EngineIo::takeArrivedExclusive(uint8_t* buffer, int maxLength, uint32_t deadline)
{
    // Real-time bytes, notes and other messages that are not exclusive are
    // the device's or the player's own traffic, never an answer. They do not
    // restart the limit: only what arrived within it is looked at.
    auto& midi = *MidiManager::getInstance();
    juce::MidiMessage message;
    while (midi.popMessageArrivedBy(message, deadline))
    {
        traceDroppedMessages();
        if (isExclusive(message))
            return copyMessage(message, buffer, maxLength);

        outputs.writeTraceLine(describeMessage("PASSED", message));
    }
    return 0;
}

int EngineIo::takeWaitingExclusive(uint8_t* buffer, int maxLength)
{
    if (buffer == nullptr || maxLength <= 0)
        return 0;

    return takeArrivedExclusive(buffer, maxLength, getEngineClock().getMillisecondCounter());
}

void EngineIo::passOnChanges()
{
    outputs.passOnChanges();
}

int EngineIo::receiveExclusive(uint8_t* buffer, int maxLength, uint32_t timeLimitMs)
{
    if (buffer == nullptr || maxLength <= 0)
        return 0;

    // What the engine showed before the wait is seen while it waits.
    passOnChanges();

    auto& midi = *MidiManager::getInstance();
    auto& clock = getEngineClock();
    const uint32_t start = clock.getMillisecondCounter();

    // A message counts by when it arrived, not by when it is looked at: an
    // answer that came in time while a trace line was being written (to a
    // reader that paused) is still the answer.
    const uint32_t deadline = start + timeLimitMs;
    for (;;)
    {
        // Unsigned difference: a wrap of the counter does no harm. Read
        // before the queue is looked at, so that a message that arrived in
        // time is always taken before the wait is called timed out.
        const uint32_t elapsed = clock.getMillisecondCounter() - start;

        const int received = takeArrivedExclusive(buffer, maxLength, deadline);
        if (received > 0)
            return received;

        if (elapsed >= timeLimitMs)
        {
            traceDroppedMessages();
            fenceUnreceived(buffer, 0, maxLength);
            outputs.writeTraceLine("[Receive] TIMEOUT");
            return 0;
        }

        // Sleeps until the input thread appends a message or the time is up;
        // a wake-up without a message only leads to another look at the queue.
        clock.waitForMessage(midi, remainingWait(timeLimitMs, elapsed));
    }
}

int EngineIo::receiveReply(uint8_t* buffer, int maxLength, char* errorText, uint32_t timeLimitMs)
{
    const int received = receiveExclusive(buffer, maxLength, timeLimitMs);
    if (received == 0 && errorText != nullptr)
        writeEngineText(errorText, replyTimeoutText);

    return received;
}

void EngineIo::PutTextMain1(int column, int row, const char* text)
{
    outputs.writeTraceLine(traceLine("PutTextMain1 (%d:%d): %s", row, column, text));
}

void EngineIo::PutTextMain2(int column, int row, const char* text)
{
    outputs.writeTraceLine(traceLine("PutTextMain2 (%d:%d): %s", row, column, text));
    outputs.setMainText(toDisplayString(text));
}

void EngineIo::writeTrace(const std::string& line)
{
    outputs.writeTraceLine(line);
}

void EngineIo::reportFirstPacketRefusal(const char* words)
{
    outputs.writeTraceLine(std::string("[Update] REFUSED the first packet: ") +
                           (words != nullptr ? words : ""));
    outputs.setFirstPacketRefusal(toDisplayString(words));
}

void EngineIo::reportVerifiedVersion(const std::string& block, const std::string& version)
{
    outputs.writeTraceLine("[Verify] " + withControlsEscaped(block) + ": the device runs " + version);
    outputs.setVerifiedVersion(toDisplayString(block.c_str()), juce::String(version));
}

void EngineIo::reportVerifyingSeconds(int seconds)
{
    outputs.setVerifyingSeconds(seconds);
}

void EngineIo::textout(const char* text)
{
    outputs.writeTraceLine(std::string("textout: ") + (text != nullptr ? text : ""));
    outputs.setMessageText(toDisplayString(text));
}

void EngineIo::reportProgressRange(int range)
{
    outputs.setProgressRange(range);
}

void EngineIo::reportProgressValue(int value)
{
    outputs.setProgress(value);
}
