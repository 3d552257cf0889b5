#include "BenchConnection.h"

#include "BenchSystemFile.h"
#include "emulator/EmulatedPortBackend.h"
#include "midi/MidiManager.h"

namespace
{
void dropQueuedMessages()
{
    juce::MidiMessage message;
    while (MidiManager::getInstance()->popMessage(message))
    {
    }
}
} // namespace

void disconnectBackend()
{
    MidiManager::getInstance()->closePorts();
    dropQueuedMessages();
}

bool connectBackend(std::unique_ptr<MidiPortBackend> backend)
{
    disconnectBackend();
    setMidiPortBackend(std::move(backend));
    return MidiManager::getInstance()->openPorts(0, 0);
}

std::shared_ptr<EmulatedDevice> connectEmulatedDevice(const DeviceBehaviour& behaviour,
                                                      std::shared_ptr<PortMeter>* meter)
{
    auto device = std::make_shared<EmulatedDevice>(behaviour);
    auto backend = std::make_unique<MeteredPortBackend>(EmulatedPortBackend::forDevice(device));
    if (meter != nullptr)
        *meter = backend->getMeter();
    if (!connectBackend(std::move(backend)))
        return nullptr;
    return device;
}

DeviceBehaviour benchDeviceBehaviour()
{
    DeviceBehaviour behaviour;
    behaviour.productId = {benchProductId[0], benchProductId[1], benchProductId[2]};
    behaviour.memberId = benchMemberId;
    behaviour.protocolCode = 1;
    behaviour.packetSize = 1024;
    // The device shares the cores the bench is pinned to: at real-time
    // priority its every answer would take the core from the update thread,
    // and that cost would count as the product's.
    behaviour.realTimePriority = false;
    return behaviour;
}
