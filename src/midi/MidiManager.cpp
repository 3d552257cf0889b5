#include "midi/MidiManager.h"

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

void MidiManager::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock lock(queueLock);

        if (receivedMessages.size() >= maxQueuedMessages)
            return;

        receivedMessages.push_back(message);
    }

    messageAppended.signal();
}
