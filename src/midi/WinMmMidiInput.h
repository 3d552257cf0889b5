#pragma once

#include "midi/MidiPortBackend.h"
#include "midi/WinMmInputHandler.h"

#include <memory>

/** A Windows MIDI input on WinMM itself, in place of JUCE 7.0.5's, which hands
    its buffers back to the driver when they are marked done, before their own
    long-data notification, and so loses exclusive messages (every one longer
    than a buffer under Wine, others whenever a real-time byte comes between a
    buffer's completion and its notification). This one queues
    WinMmInputHandler::bufferCount buffers at start and hands each back only
    from its own notification (see WinMmInputHandler). Windows only. */
class WinMmMidiInput : public MidiInputPort
{
public:
    /** The input JUCE lists with this identifier, open; null when there is none
        or it does not open. The callback's source argument is null. */
    static std::unique_ptr<MidiInputPort> open(const juce::String& identifier,
                                               juce::MidiInputCallback& callback);

    /** Stops, hands every buffer back from the driver and closes; no callback
        runs once it has returned. */
    ~WinMmMidiInput() override;

    void start() override;

private:
    struct Device;

    explicit WinMmMidiInput(juce::MidiInputCallback& callback);
    void addBuffer(int buffer);

    std::unique_ptr<Device> device;
    WinMmInputHandler handler;

    JUCE_DECLARE_NON_COPYABLE(WinMmMidiInput)
};
