#include "engine/EngineIo.h"

#include "engine/EngineOutputs.h"
#include "engine/SystemFile.h"
#include "midi/MidiManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
int copyMessage(const juce::MidiMessage& message, uint8_t* buffer, int maxLength)
{
    const int count = std::min(maxLength, message.getRawDataSize());
    std::memcpy(buffer, message.getRawData(), static_cast<size_t>(count));
    return count;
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

    return MidiManager::getInstance()->sendMessage(juce::MidiMessage(data, length, 0.0));
}

int EngineIo::receiveExclusive(uint8_t* buffer, int maxLength, uint32_t timeLimitMs)
{
    if (buffer == nullptr || maxLength <= 0)
        return 0;

    auto& midi = *MidiManager::getInstance();
    const uint32_t start = juce::Time::getMillisecondCounter();
    juce::MidiMessage message;

    for (;;)
    {
        if (midi.popMessage(message))
            return copyMessage(message, buffer, maxLength);

        // Unsigned difference: a wrap of the counter does no harm.
        const uint32_t elapsed = juce::Time::getMillisecondCounter() - start;
        if (elapsed >= timeLimitMs)
        {
            outputs.writeTraceLine("[Receive] TIMEOUT");
            return 0;
        }

        // Sleeps until the input thread appends a message or the time is up;
        // a wake-up without a message only leads to another look at the queue.
        midi.waitForMessage(remainingWait(timeLimitMs, elapsed));
    }
}

int EngineIo::receiveReply(uint8_t* buffer, int maxLength, char* errorText, uint32_t timeLimitMs)
{
    const int received = receiveExclusive(buffer, maxLength, timeLimitMs);
    if (received == 0 && errorText != nullptr)
        std::snprintf(errorText, engineTextSize, "%s", replyTimeoutText);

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

void EngineIo::textout(const char* text)
{
    outputs.writeTraceLine(std::string("textout: ") + (text != nullptr ? text : ""));
    outputs.setMessageText(toDisplayString(text));
}

void EngineIo::reportProgress(int kind, int value, int range)
{
    if (kind == 0)
        outputs.setProgressRange(range);
    else if (kind == 1)
        outputs.setProgress(value);
}

bool replyHasBody(const uint8_t* reply, int length, int position, int count)
{
    if (reply == nullptr || position < 0 || count < 0)
        return false;

    // The end of exclusive closes the body; a reply cut at the buffer's end has none.
    const int bodyEnd = (length > 0 && reply[length - 1] == 0xF7) ? length - 1 : length;
    return position + count <= bodyEnd;
}
