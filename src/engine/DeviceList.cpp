/*
 * Filters the backend's MIDI input and output names by a text, hands both lists to
 * pairDevicePorts, and looks up a resulting device by its key.
 */
#include "engine/DeviceList.h"

namespace
{
std::vector<UnitPort> matchingPorts(MidiPortBackend& backend, const juce::StringArray& names,
                                    const juce::StringArray& identifiers, const juce::String& portText)
{
    std::vector<UnitPort> ports;
    for (int i = 0; i < names.size(); ++i)
    {
        if (!isDevicePortName(names[i], portText))
            continue;

        const auto identifier = identifiers[i];
        // i also counts the ports skipped above, so a lone match at place 2 keeps index 2, its
        // place in the backend's full list.
        ports.push_back({{i, names[i], identifier}, backend.getUnitKeyOf(identifier)});
    }
    return ports;
}
} // namespace

std::vector<ListedDevice> listDevices(MidiPortBackend& backend, const juce::String& portText)
{
    const auto inputs =
        matchingPorts(backend, backend.getInputNames(), backend.getInputIdentifiers(), portText);
    const auto outputs =
        matchingPorts(backend, backend.getOutputNames(), backend.getOutputIdentifiers(), portText);

    return pairDevicePorts(inputs, outputs);
}

// The result points into devices, so it holds only while that vector lives and is not changed.
const ListedDevice* findListedDevice(const std::vector<ListedDevice>& devices, const juce::String& key)
{
    for (const auto& device : devices)
        if (device.key == key)
            return &device;

    return nullptr;
}
