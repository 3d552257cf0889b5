#pragma once

#include "midi/MidiPortBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>

/** The two pipes between this process and a device host process, with what
    has come through them. Messages travel as frames: a 32-bit length, then the
    bytes. A frame of length 0 from this side is a flood request: two 32-bit
    numbers follow, how many messages and of how many bytes. */
struct PipeLink
{
    int toDevice = -1;
    int fromDevice = -1;
    std::atomic<int64_t> delivered{0};

    /** Asks the device host to send count exclusive messages of size bytes, unasked. */
    bool requestFlood(uint32_t count, uint32_t size);
};

/** Writes the whole frame; false when the pipe is gone. */
bool writeFrame(int fd, const uint8_t* data, uint32_t size);
/** Reads a whole frame; false at the end of the pipe. */
bool readExactly(int fd, void* destination, size_t size);

/** A backend whose one input and one output talk to a device in another
    process, so that what the device keeps (records of every message, its
    memory image) does not count in this process's memory. The input delivers
    on a thread of its own, as a MIDI input thread does. */
class PipePortBackend : public MidiPortBackend
{
public:
    explicit PipePortBackend(std::shared_ptr<PipeLink> linkToUse);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    juce::StringArray getInputIdentifiers() override;
    juce::StringArray getOutputIdentifiers() override;
    std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) override;

private:
    std::shared_ptr<PipeLink> link;
    /** Its own, so that benchmarks running side by side never wait for each other. */
    juce::String identifier = "emulated-pipe-" + juce::Uuid().toString();

    // Held in the process-wide backend until the process ends.
    JUCE_DECLARE_NON_COPYABLE(PipePortBackend)
};
