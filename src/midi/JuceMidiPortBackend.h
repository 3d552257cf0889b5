#pragma once

#include "midi/MidiPortBackend.h"

/** The system's MIDI devices as JUCE lists them. A device number is the
    position of the device in getAvailableDevices() at the moment of the call.
    Ports are JUCE's, except an input on Windows: WinMmMidiInput, opened by the
    identifier JUCE lists for that number. */
class JuceMidiPortBackend : public MidiPortBackend
{
public:
    /** On ALSA, from now on the library's own error lines ("ALSA lib
        seq_hw.c:...") go to the run's log, not to standard error: they are
        no words for an owner, and describeUnavailable says what they mean. */
    JuceMidiPortBackend();

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    juce::StringArray getInputIdentifiers() override;
    juce::StringArray getOutputIdentifiers() override;
    /** On ALSA a port's identifier is "client-port": the client is the unit.
        Elsewhere JUCE's identifiers tell no unit. */
    juce::String getUnitKeyOf(const juce::String& portIdentifier) override;
    /** On Linux: no sequencer device, or no permission to open it, with what to do. */
    juce::String describeUnavailable() override;
    std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) override;

private:
    // Held in the process's context, which may last until the process ends,
    // after JUCE's leak counters are gone.
    JUCE_DECLARE_NON_COPYABLE(JuceMidiPortBackend)
};
