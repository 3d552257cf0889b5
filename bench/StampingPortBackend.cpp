/*
 * Wraps another MIDI backend so that a benchmark can tell when a received message was handed on.
 * Names and output ports pass straight through; an opened input gets a callback in between, which
 * writes the time into an atomic shared with the backend and then forwards the message. All inputs
 * write to that one atomic, so it holds only the latest hand-over.
 */
#include "StampingPortBackend.h"

#include "ProcessMeter.h"

namespace
{
class StampingCallback : public juce::MidiInputCallback
{
public:
    StampingCallback(juce::MidiInputCallback* target, std::shared_ptr<std::atomic<double>> stamp)
        : destination(target), lastHandOver(std::move(stamp))
    {
    }

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Stored before forwarding, so the time the target takes falls after the stamp.
        lastHandOver->store(nowMicroseconds());
        destination->handleIncomingMidiMessage(source, message);
    }

private:
    juce::MidiInputCallback* destination;
    std::shared_ptr<std::atomic<double>> lastHandOver;
};

class StampingInputPort : public MidiInputPort
{
public:
    explicit StampingInputPort(std::unique_ptr<StampingCallback> callbackToOwn)
        : callback(std::move(callbackToOwn))
    {
    }

    ~StampingInputPort() override
    {
        // The inner port stops its callbacks before the callback object goes.
        inner.reset();
    }

    void start() override { inner->start(); }

    std::unique_ptr<StampingCallback> callback;
    std::unique_ptr<MidiInputPort> inner;
};
} // namespace

StampingPortBackend::StampingPortBackend(std::unique_ptr<MidiPortBackend> innerBackend)
    : inner(std::move(innerBackend))
{
}

juce::StringArray StampingPortBackend::getInputNames()
{
    return inner->getInputNames();
}

juce::StringArray StampingPortBackend::getOutputNames()
{
    return inner->getOutputNames();
}

std::unique_ptr<MidiInputPort> StampingPortBackend::openInput(int deviceNumber,
                                                              juce::MidiInputCallback* callback)
{
    // The wrapper comes first because the inner port needs the address of its callback when it
    // opens.
    auto port =
        std::make_unique<StampingInputPort>(std::make_unique<StampingCallback>(callback, lastHandOver));
    port->inner = inner->openInput(deviceNumber, port->callback.get());
    // A failed open drops the wrapper too, so start() can rely on inner being set.
    if (port->inner == nullptr)
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> StampingPortBackend::openOutput(int deviceNumber)
{
    return inner->openOutput(deviceNumber);
}
