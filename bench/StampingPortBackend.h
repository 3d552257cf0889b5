#pragma once

#include "midi/MidiPortBackend.h"

#include <atomic>
#include <memory>

/** A backend that passes everything to another one and notes, on the input
    thread, the moment just before each received message is handed to the
    callback (MidiManager's append). */
class StampingPortBackend : public MidiPortBackend
{
public:
    explicit StampingPortBackend(std::unique_ptr<MidiPortBackend> innerBackend);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) override;

    /** Monotonic microseconds of the last hand-over; shared, so it outlives the backend. */
    std::shared_ptr<std::atomic<double>> getLastHandOver() const { return lastHandOver; }

private:
    std::unique_ptr<MidiPortBackend> inner;
    std::shared_ptr<std::atomic<double>> lastHandOver = std::make_shared<std::atomic<double>>(0.0);

    // Held in the process-wide backend until the process ends.
    JUCE_DECLARE_NON_COPYABLE(StampingPortBackend)
};
