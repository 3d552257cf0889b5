/*
 * Times the MIDI traffic of another backend by wrapping the ports it opens. An output port stamps
 * the start of each send, forwards the message and adds up the wall and processor time taken. On
 * the way in, a callback placed before the caller's own stamps each message and closes the answer
 * time if a send start is waiting. Both directions meet in one PortMeter, held by shared_ptr and
 * made of atomics, since sends and deliveries may run on different threads. Device lists pass
 * through unchanged.
 */
#include "MeteredPortBackend.h"

#include "ProcessMeter.h"

namespace
{
void add(std::atomic<double>& total, double amount)
{
    // A failed exchange reloads seen with the current total, so the sum is formed anew and an
    // addition made meanwhile by another thread is not lost.
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + amount))
    {
    }
}

class StampingCallback : public juce::MidiInputCallback
{
public:
    StampingCallback(juce::MidiInputCallback* target, std::shared_ptr<PortMeter> meterToUse)
        : destination(target), meter(std::move(meterToUse))
    {
    }

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        const double now = nowMicroseconds();
        meter->lastHandOver.store(now);
        // Taking the start leaves 0 behind, so only the first message after a send counts as its
        // answer. With a send at 1000 and messages at 1400 and 1500, 400 is added once and answers
        // rises by one.
        const double sendStart = meter->lastSendStart.exchange(0.0);
        if (sendStart > 0.0)
        {
            add(meter->answerWallMicroseconds, now - sendStart);
            ++meter->answers;
        }
        destination->handleIncomingMidiMessage(source, message);
    }

private:
    juce::MidiInputCallback* destination;
    std::shared_ptr<PortMeter> meter;
};

class MeteredOutputPort : public MidiOutputPort
{
public:
    MeteredOutputPort(std::unique_ptr<MidiOutputPort> port, std::shared_ptr<PortMeter> meterToUse)
        : inner(std::move(port)), meter(std::move(meterToUse))
    {
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        const double wallStart = nowMicroseconds();
        // This clock belongs to the calling thread: a send that sleeps adds to the wall total but
        // hardly to the processor total.
        const double cpuStart = threadCpuMicroseconds();
        // Stored first: the device may answer before the send returns.
        meter->lastSendStart.store(wallStart);
        inner->sendMessageNow(message);
        add(meter->sendCpuMicroseconds, threadCpuMicroseconds() - cpuStart);
        add(meter->sendWallMicroseconds, nowMicroseconds() - wallStart);
        ++meter->sends;
    }

private:
    std::unique_ptr<MidiOutputPort> inner;
    std::shared_ptr<PortMeter> meter;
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

    // Owned here because the inner port gets only a raw pointer to it, so it must live longer than
    // that port.
    std::unique_ptr<StampingCallback> callback;
    std::unique_ptr<MidiInputPort> inner;
};
} // namespace

MeteredPortBackend::MeteredPortBackend(std::unique_ptr<MidiPortBackend> innerBackend)
    : inner(std::move(innerBackend))
{
}

juce::StringArray MeteredPortBackend::getInputNames()
{
    return inner->getInputNames();
}

juce::StringArray MeteredPortBackend::getOutputNames()
{
    return inner->getOutputNames();
}

juce::StringArray MeteredPortBackend::getInputIdentifiers()
{
    return inner->getInputIdentifiers();
}

juce::StringArray MeteredPortBackend::getOutputIdentifiers()
{
    return inner->getOutputIdentifiers();
}

std::unique_ptr<MidiInputPort> MeteredPortBackend::openInput(int deviceNumber,
                                                             juce::MidiInputCallback* callback)
{
    auto port = std::make_unique<StampingInputPort>(std::make_unique<StampingCallback>(callback, meter));
    // The callback already sits at its final heap address when the inner backend receives the
    // pointer. If opening fails, the wrapper and callback are dropped on return.
    port->inner = inner->openInput(deviceNumber, port->callback.get());
    if (port->inner == nullptr)
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> MeteredPortBackend::openOutput(int deviceNumber)
{
    auto port = inner->openOutput(deviceNumber);
    if (port == nullptr)
        return nullptr;
    return std::make_unique<MeteredOutputPort>(std::move(port), meter);
}
