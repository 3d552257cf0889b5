#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An open MIDI input port. Deleting it stops it and closes it; no callback
    runs once the destructor has returned. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    /** From now on every whole message received reaches the callback given at opening. */
    virtual void start() = 0;
};

/** An open MIDI output port. Deleting it closes it. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Returns when the whole message has been handed to the port. */
    virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
};

/** The operating system's MIDI ports, as the program sees them: names listed
    in device-number order, ports opened by device number. The product uses
    JUCE's devices; tests and the demo install another backend before the
    first port is listed or opened. */
class MidiPortBackend
{
public:
    virtual ~MidiPortBackend() = default;

    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    /** Each port's identifier, in device-number order: unlike its name or its
        number, it tells the port apart from every other port of the machine,
        and every process that lists the port sees the same identifier. */
    virtual juce::StringArray getInputIdentifiers() = 0;
    virtual juce::StringArray getOutputIdentifiers() = 0;

    /** The system's own short key of the unit a port belongs to (on ALSA its
        sequencer client), the same for the input and the output of one unit;
        empty when the system tells no such thing, and the ports are then
        paired by their order. */
    virtual juce::String getUnitKeyOf(const juce::String& portIdentifier)
    {
        juce::ignoreUnused(portIdentifier);
        return {};
    }

    /** Why the system offers no MIDI ports at all, in one line that says
        what to do ("No MIDI system is available: ..."); empty when it has a
        MIDI system, or cannot tell. Asked only once no port is listed. */
    virtual juce::String describeUnavailable() { return {}; }

    /** Null when the number names no port or the port cannot be opened. The
        callback's source argument may be null. */
    virtual std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) = 0;
};

/** The backend of the process's context; JUCE's devices unless another was installed. */
MidiPortBackend& getMidiPortBackend();

/** Replaces the context's backend. Call on the message thread while no
    port is open (before the window is built). */
void setMidiPortBackend(std::unique_ptr<MidiPortBackend> backend);
