#include "midi/MidiManager.h"

#include "core/MillisecondCounter.h"
#include "core/ProcessContext.h"

#include <algorithm>
#include <utility>

MidiManager::~MidiManager()
{
    midiInput.reset();
    midiOutput.reset();
}

bool MidiManager::openPorts(int inputIndex, int outputIndex)
{
    if (portsOpen)
        return true;

    auto& backend = getMidiPortBackend();

    midiOutput = backend.openOutput(outputIndex);
    if (midiOutput == nullptr)
        return false;

    midiInput = backend.openInput(inputIndex, this);
    if (midiInput == nullptr)
    {
        midiOutput.reset();
        return false;
    }

    midiInput->start();
    portsOpen = true;
    return true;
}

void MidiManager::closePorts()
{
    if (!portsOpen)
        return;

    midiInput.reset();
    midiOutput.reset();
    portsOpen = false;
}

bool MidiManager::sendMessage(const juce::MidiMessage& message)
{
    if (!portsOpen)
        return false;

    midiOutput->sendMessageNow(message);
    return true;
}

bool MidiManager::popMessage(juce::MidiMessage& message)
{
    const juce::ScopedLock lock(queueLock);

    if (receivedMessages.empty())
        return false;

    // A copy, not a move: JUCE 7's move assignment drops the destination's own
    // heap data without freeing it, which leaks once a reused destination has
    // held an exclusive message.
    message = receivedMessages.front();
    receivedMessages.pop_front();
    return true;
}

bool MidiManager::waitForMessage(int timeoutMs)
{
    {
        const juce::ScopedLock lock(queueLock);

        if (!receivedMessages.empty())
            return true;

        // A signal left by an append whose message has been taken since would
        // wake this wait at once for nothing.
        messageAppended.reset();
    }

    return messageAppended.wait(timeoutMs);
}

bool MidiManager::popMessageArrivedBy(juce::MidiMessage& message, uint32_t deadline)
{
    const juce::ScopedLock lock(queueLock);

    // Signed difference: the counter may wrap, and anything queued before the
    // deadline's window began arrived in time as well.
    if (receivedMessages.empty() ||
        static_cast<int32_t>(static_cast<uint32_t>(receivedMessages.front().getTimeStamp()) - deadline) > 0)
        return false;

    message = receivedMessages.front();
    receivedMessages.pop_front();
    return true;
}

std::list<juce::MidiMessage> MidiManager::takeQueuedMessages()
{
    std::list<juce::MidiMessage> taken;
    const juce::ScopedLock lock(queueLock);
    taken.swap(receivedMessages);
    return taken;
}

size_t MidiManager::takeDroppedCount()
{
    const juce::ScopedLock lock(queueLock);
    return std::exchange(droppedCount, 0);
}

void MidiManager::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock lock(queueLock);
        append(message);
    }

    messageAppended.signal();
}

namespace
{
bool isExclusive(const juce::MidiMessage& message)
{
    return message.getRawDataSize() > 0 && message.getRawData()[0] == 0xF0;
}
} // namespace

void MidiManager::append(const juce::MidiMessage& message)
{
    auto* counter = getProcessContext().arrivalCounter.get();
    const uint32_t arrival =
        counter != nullptr ? counter->getMillisecondCounter() : juce::Time::getMillisecondCounter();
    juce::MidiMessage stamped(message, static_cast<double>(arrival));

    if (receivedMessages.size() >= maxQueuedMessages)
    {
        ++droppedCount;
        // Clock, sensing and notes are the device's own traffic: a newcomer of
        // that kind is dropped. An answer must survive any amount of it, so it
        // takes the place of the oldest such message, or, in a queue of answers
        // alone, is queued beyond the bound up to the limit of answers.
        if (!isExclusive(stamped))
            return;

        const auto other = std::find_if(receivedMessages.begin(), receivedMessages.end(),
                                        [](const juce::MidiMessage& queued) { return !isExclusive(queued); });
        if (other != receivedMessages.end())
            receivedMessages.erase(other);
        else if (receivedMessages.size() >= exclusiveQueueLimit)
            receivedMessages.pop_front();
        else
            --droppedCount;
    }
    receivedMessages.push_back(stamped);
}
