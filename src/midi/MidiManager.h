#pragma once

#include "core/Singleton.h"
#include "midi/MidiPortBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

/** Owner of the one open MIDI input and output pair. Sends whole messages on
    the output and keeps every message received on the input in a bounded
    queue, oldest first, until the engine takes it, each stamped with the
    millisecond counter of its arrival (the process context's, the engine's
    clock, else the system's). Knows no protocol. */
class MidiManager : public Singleton<MidiManager>,
                    public juce::MidiInputCallback,
                    public juce::DeletedAtShutdown
{
public:
    /** Beyond this many unread messages, a newcomer that is not exclusive is
        dropped; an exclusive one (the device's answer) takes the place of the
        oldest message that is not, and is never dropped below
        exclusiveQueueLimit. */
    static constexpr size_t maxQueuedMessages = 1000;
    static constexpr size_t exclusiveQueueLimit = 4 * maxQueuedMessages;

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

    /** As popMessage, but only a message that arrived at or before deadline on
        the arrival clock; a later one stays queued. */
    bool popMessageArrivedBy(juce::MidiMessage& message, uint32_t deadline);

    /** Takes every message queued now, oldest first, and no later one. */
    std::list<juce::MidiMessage> takeQueuedMessages();

    /** How many messages a full queue has dropped since the last call. */
    size_t takeDroppedCount();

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
    // A list: a message dropped from the middle moves no other (JUCE 7's move
    // assignment of a message leaks the destination's exclusive data).
    std::list<juce::MidiMessage> receivedMessages;
    juce::WaitableEvent messageAppended;
    size_t droppedCount = 0;

    void append(const juce::MidiMessage& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiManager)
};
