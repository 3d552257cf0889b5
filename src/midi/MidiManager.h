#pragma once

#include "core/Singleton.h"
#include "midi/MidiPortBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <deque>
#include <memory>

/** Owner of the one open MIDI input and output pair. Sends whole messages on
    the output and keeps every message received on the input in a bounded
    queue, oldest first, until the engine takes it. Knows no protocol. */
class MidiManager : public Singleton<MidiManager>,
                    public juce::MidiInputCallback,
                    public juce::DeletedAtShutdown
{
public:
    /** Unread messages beyond this are dropped. */
    static constexpr size_t maxQueuedMessages = 1000;

    MidiManager() = default;
    ~MidiManager() override;

    /** Opens output, then input, by device number, and starts the input.
        True when the pair is open; an already open pair stays as it is. */
    bool openPorts(int inputIndex, int outputIndex);

    /** Closes the open pair; the queue keeps its contents. */
    void closePorts();

    /** False, sending nothing, when no pair is open. */
    bool sendMessage(const juce::MidiMessage& message);

    /** Moves the oldest queued message into the destination; false, leaving it
        untouched, when the queue is empty. */
    bool popMessage(juce::MidiMessage& message);

    /** Returns at once when a message is queued; otherwise sleeps until the input
        side appends one (true) or the time has passed (false). The caller then
        pops: a true result may rarely find the queue empty again (another reader
        was faster), so callers loop. */
    bool waitForMessage(int timeoutMs);

    bool arePortsOpen() const { return portsOpen; }

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    bool portsOpen = false;
    std::unique_ptr<MidiInputPort> midiInput;
    std::unique_ptr<MidiOutputPort> midiOutput;
    juce::CriticalSection queueLock;
    std::deque<juce::MidiMessage> receivedMessages;
    juce::WaitableEvent messageAppended;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiManager)
};
