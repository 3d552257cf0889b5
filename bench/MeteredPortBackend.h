#pragma once

#include "midi/MidiPortBackend.h"

#include <atomic>
#include <memory>

/** What the ports have measured; shared, so that it outlives the backend. */
struct PortMeter
{
    /** Monotonic microseconds of the last hand-over of a received message to the callback. */
    std::atomic<double> lastHandOver{0.0};
    /** Wall and processor time spent inside the inner backend's sends (for an
        emulated device: the device's own work, done on the sending thread). */
    std::atomic<double> sendWallMicroseconds{0.0};
    std::atomic<double> sendCpuMicroseconds{0.0};
    std::atomic<int64_t> sends{0};
    /** From the start of a send to the hand-over of the first message
        received after it: for an emulated device, its whole answer (its work
        on the sending thread, its own thread's wake-up and delivery). */
    std::atomic<double> lastSendStart{0.0};
    std::atomic<double> answerWallMicroseconds{0.0};
    std::atomic<int64_t> answers{0};
};

/** A backend that passes everything to another one and measures: on the
    input thread, the moment just before each received message is handed to
    the callback (MidiManager's append); on the sending thread, the time the
    inner port takes to take a message. */
class MeteredPortBackend : public MidiPortBackend
{
public:
    explicit MeteredPortBackend(std::unique_ptr<MidiPortBackend> innerBackend);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    juce::StringArray getInputIdentifiers() override;
    juce::StringArray getOutputIdentifiers() override;
    std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) override;

    std::shared_ptr<PortMeter> getMeter() const { return meter; }

private:
    std::unique_ptr<MidiPortBackend> inner;
    std::shared_ptr<PortMeter> meter = std::make_shared<PortMeter>();

    // Held in the process-wide backend until the process ends.
    JUCE_DECLARE_NON_COPYABLE(MeteredPortBackend)
};
