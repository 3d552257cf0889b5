/*
 * Presents lists of named ports, each tied to an emulated device or silent, as a MIDI port backend
 * that can be listed and opened. Listing and opening both go through listedOf, so a device number
 * means the same port in either while no device starts or ends a restart. Opened ports hold shared
 * ownership of their device, the vanished flag and the open count, so they may outlive the
 * backend. Messages then pass directly between port and device, and each port checks at every
 * message whether it is still alive.
 */
#include "emulator/EmulatedPortBackend.h"

#include "emulator/MidiInputDelivery.h"

#include <initializer_list>

namespace
{
using Flag = std::shared_ptr<std::atomic<bool>>;
using Counter = std::shared_ptr<std::atomic<int>>;

/** Counts itself among the backend's open ports for as long as it lives. */
class OpenPortCount
{
public:
    // Increments through the member, because the parameter is null once moved from.
    explicit OpenPortCount(Counter counterToUse) : counter(std::move(counterToUse)) { ++*counter; }
    ~OpenPortCount() { --*counter; }

private:
    Counter counter;
};

class EmulatedInputPort : public MidiInputPort, private EmulatedDevice::Listener
{
public:
    EmulatedInputPort(std::shared_ptr<EmulatedDevice> deviceToUse, juce::MidiInputCallback* callbackToUse,
                      Flag vanishedFlag, Counter counter)
        : device(std::move(deviceToUse)), callback(callbackToUse), vanished(std::move(vanishedFlag)),
          count(std::move(counter)), generation(device != nullptr ? device->getPortGeneration() : 0)
    {
    }

    // Detaching happens before the members are destroyed, so a delivery under way still finds
    // them. The port must not be deleted from inside its own callback, since removeListener waits
    // for that delivery to end.
    ~EmulatedInputPort() override
    {
        // Returns only once no delivery to this port runs any more.
        if (device != nullptr)
            device->removeListener(this);
    }

    // Delivery begins here, not at opening; messages the device sends before this call are not
    // heard by this port.
    void start() override
    {
        if (device != nullptr)
            device->addListener(this);
    }

private:
    // Runs on the device's thread. The device needs no null check, since only start() registers
    // this listener, and only with a device.
    void messageFromDevice(const juce::MidiMessage& message) override
    {
        // A port of the device from before its restart is dead.
        if (*vanished || callback == nullptr || device->getPortGeneration() != generation)
            return;
        // For example, F0 01 F8 02 F7 reaches the callback as F8, then F0 01 02 F7. The source
        // argument is null, as no juce::MidiInput stands behind this port.
        for (const auto& delivered : splitAsMidiInputDelivers(message))
            callback->handleIncomingMidiMessage(nullptr, delivered);
    }

    std::shared_ptr<EmulatedDevice> device;
    juce::MidiInputCallback* callback;
    Flag vanished;
    OpenPortCount count;
    // The device's restart count at opening; once the device's count moves on, this port stays
    // dead and must be opened again.
    int generation;
};

class EmulatedOutputPort : public MidiOutputPort
{
public:
    EmulatedOutputPort(std::shared_ptr<EmulatedDevice> deviceToUse, Flag vanishedFlag, Counter counter)
        : device(std::move(deviceToUse)), vanished(std::move(vanishedFlag)), count(std::move(counter)),
          generation(device != nullptr ? device->getPortGeneration() : 0)
    {
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        // A message that fails these checks is dropped silently; the sender gets no error.
        if (device != nullptr && !*vanished && device->getPortGeneration() == generation)
            device->receiveFromTool(message);
    }

private:
    std::shared_ptr<EmulatedDevice> device;
    Flag vanished;
    OpenPortCount count;
    int generation;
};

// A device restarting has no ports to list.
std::vector<EmulatedPortBackend::Port> listedOf(const std::vector<EmulatedPortBackend::Port>& ports)
{
    // Leaving out a restarting device shifts the numbers after it: with ports A and B, B becomes
    // number 0 while A restarts.
    std::vector<EmulatedPortBackend::Port> listed;
    for (const auto& port : ports)
        if (port.device == nullptr || !port.device->isRestarting())
            listed.push_back(port);
    return listed;
}

juce::StringArray namesOf(const std::vector<EmulatedPortBackend::Port>& ports)
{
    juce::StringArray names;
    for (const auto& port : ports)
        names.add(port.name);
    return names;
}
} // namespace

EmulatedPortBackend::EmulatedPortBackend(std::vector<Port> inputs, std::vector<Port> outputs)
    : inputPorts(std::move(inputs)), outputPorts(std::move(outputs))
{
}

std::unique_ptr<EmulatedPortBackend> EmulatedPortBackend::forDevice(std::shared_ptr<EmulatedDevice> device)
{
    return std::make_unique<EmulatedPortBackend>(std::vector<Port>{{devicePortName, device}},
                                                 std::vector<Port>{{devicePortName, device}});
}

juce::StringArray EmulatedPortBackend::getInputNames()
{
    return namesOf(listedOf(inputPorts));
}

juce::StringArray EmulatedPortBackend::getOutputNames()
{
    return namesOf(listedOf(outputPorts));
}

juce::StringArray EmulatedPortBackend::identifiersOf(const std::vector<Port>& allPorts,
                                                     const char* direction) const
{
    const auto ports = listedOf(allPorts);
    juce::StringArray identifiers;
    // The direction keeps silent ports at the same position apart, ending in "-in-0" and "-out-0".
    for (size_t i = 0; i < ports.size(); ++i)
        identifiers.add(ports[i].device != nullptr
                            ? ports[i].device->getPortIdentifier()
                            : silentIdentifier + "-" + direction + "-" + juce::String((int)i));
    return identifiers;
}

juce::StringArray EmulatedPortBackend::getInputIdentifiers()
{
    return identifiersOf(inputPorts, "in");
}

juce::StringArray EmulatedPortBackend::getOutputIdentifiers()
{
    return identifiersOf(outputPorts, "out");
}

juce::String EmulatedPortBackend::getUnitKeyOf(const juce::String& portIdentifier)
{
    // Searches the full lists, inputs first, and the first match decides. Silent ports are
    // skipped, so their identifiers give an empty key, as unknown ones do.
    for (const auto* ports : {&inputPorts, &outputPorts})
        for (const auto& port : *ports)
            if (port.device != nullptr && port.device->getPortIdentifier() == portIdentifier)
                return port.unitKey.isNotEmpty() ? port.unitKey : portIdentifier;

    return {};
}

std::unique_ptr<MidiInputPort> EmulatedPortBackend::openInput(int deviceNumber,
                                                              juce::MidiInputCallback* callback)
{
    const auto listed = listedOf(inputPorts);
    // With two listed ports, 0 and 1 are accepted; -1 and 2 give null.
    if (!juce::isPositiveAndBelow(deviceNumber, (int)listed.size()) || callback == nullptr)
        return nullptr;

    const auto& port = listed[(size_t)deviceNumber];
    if (isGone(port))
        return nullptr;

    return std::make_unique<EmulatedInputPort>(port.device, callback, vanished, openPorts);
}

std::unique_ptr<MidiOutputPort> EmulatedPortBackend::openOutput(int deviceNumber)
{
    const auto listed = listedOf(outputPorts);
    if (!juce::isPositiveAndBelow(deviceNumber, (int)listed.size()))
        return nullptr;

    const auto& port = listed[(size_t)deviceNumber];
    if (isGone(port))
        return nullptr;

    return std::make_unique<EmulatedOutputPort>(port.device, vanished, openPorts);
}

void EmulatedPortBackend::setPortsVanished(bool isVanished)
{
    *vanished = isVanished;
}

int EmulatedPortBackend::getOpenPortCount() const
{
    // Silent ports count too, and a port leaves the count when it is deleted.
    return *openPorts;
}

bool EmulatedPortBackend::isGone(const Port& port) const
{
    // The flag covers all the backend's ports, while a device's own vanishing blocks opening only
    // the ports attached to it.
    return *vanished || (port.device != nullptr && port.device->hasVanished());
}
