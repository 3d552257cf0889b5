#include "engine/EngineIo.h"

#include "engine/SystemFile.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

EngineState& engineState()
{
    static EngineState state;
    return state;
}

bool allocateEngineBuffers()
{
    auto& state = engineState();
    releaseEngineBuffers();
    state.dataBuffer = new uint8_t[dataBufferSize]();
    state.transmitBuffer = new uint8_t[transmitBufferSize]();
    return true;
}

void releaseEngineBuffers()
{
    auto& state = engineState();
    delete[] state.transmitBuffer;
    state.transmitBuffer = nullptr;
    delete[] state.dataBuffer;
    state.dataBuffer = nullptr;
}

void setUpdateOptions(bool skipVersion)
{
    engineState().skipVersionCheck = skipVersion;
}

void setOutputTarget(UpdateProcessor* target)
{
    engineState().outputTarget = target;
}

bool sendExclusive(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0)
        return false;

    return MidiManager::getInstance()->sendMessage(juce::MidiMessage(data, length, 0.0));
}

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
} // namespace

int receiveExclusive(uint8_t* buffer, int maxLength, uint32_t timeLimitMs)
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
            std::printf("[Receive] TIMEOUT\n");
            std::fflush(stdout);
            return 0;
        }

        // Sleeps until the input thread appends a message or the time is up;
        // a wake-up without a message only leads to another look at the queue.
        midi.waitForMessage(remainingWait(timeLimitMs, elapsed));
    }
}

int receiveReply(uint8_t* buffer, int maxLength, char* errorText, uint32_t timeLimitMs)
{
    const int received = receiveExclusive(buffer, maxLength, timeLimitMs);
    if (received == 0 && errorText != nullptr)
        std::snprintf(errorText, engineTextSize, "%s", "Timeout...");

    return received;
}

bool replyHasBody(const uint8_t* reply, int length, int position, int count)
{
    if (reply == nullptr || position < 0 || count < 0)
        return false;

    // The end of exclusive closes the body; a reply cut at the buffer's end has none.
    const int bodyEnd = (length > 0 && reply[length - 1] == 0xF7) ? length - 1 : length;
    return position + count <= bodyEnd;
}

namespace
{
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

void writeTraceLine(const char* format, int row, int column, const char* text)
{
    std::printf(format, row, column, text != nullptr ? text : "");
    std::fflush(stdout);
}
} // namespace

void PutTextMain1(int column, int row, const char* text)
{
    writeTraceLine("PutTextMain1 (%d:%d): %s\n", row, column, text);
}

void PutTextMain2(int column, int row, const char* text)
{
    writeTraceLine("PutTextMain2 (%d:%d): %s\n", row, column, text);

    if (auto* target = engineState().outputTarget)
        target->setMainText(toDisplayString(text));
}

void textout(const char* text)
{
    std::printf("textout: %s\n", text != nullptr ? text : "");
    std::fflush(stdout);

    if (auto* target = engineState().outputTarget)
        target->setMessageText(toDisplayString(text));
}

void reportProgress(int kind, int value, int range)
{
    auto* target = engineState().outputTarget;
    if (target == nullptr)
        return;

    if (kind == 0)
        target->setProgressRange(range);
    else if (kind == 1)
        target->setProgress(value);
}
