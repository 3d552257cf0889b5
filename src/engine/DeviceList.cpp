#include "engine/DeviceList.h"

namespace
{
struct MatchingPort
{
    DevicePort port;
    juce::String unit;
};

std::vector<MatchingPort> matchingPorts(MidiPortBackend& backend, const juce::StringArray& names,
                                        const juce::StringArray& identifiers, const juce::String& portText)
{
    std::vector<MatchingPort> ports;
    for (int i = 0; i < names.size(); ++i)
    {
        if (!isDevicePortName(names[i], portText))
            continue;

        const auto identifier = identifiers[i];
        ports.push_back({{i, names[i], identifier}, backend.getUnitKeyOf(identifier)});
    }
    return ports;
}

bool everyUnitKnown(const std::vector<MatchingPort>& ports)
{
    for (const auto& port : ports)
        if (port.unit.isEmpty())
            return false;

    return true;
}

// Short enough to type, and the same in every process that lists the same ports.
juce::String keyOfIdentifiers(const DevicePort& input, const DevicePort& output)
{
    const auto hash = static_cast<uint64_t>((input.identifier + "\n" + output.identifier).hashCode64());
    return juce::String::toHexString(static_cast<juce::int64>(hash & 0xffffffffu)).paddedLeft('0', 8);
}

std::vector<ListedDevice> pairByUnit(const std::vector<MatchingPort>& inputs,
                                     const std::vector<MatchingPort>& outputs)
{
    std::vector<ListedDevice> devices;
    juce::StringArray pairedUnits;
    for (const auto& input : inputs)
    {
        if (pairedUnits.contains(input.unit))
            continue;

        for (const auto& output : outputs)
            if (output.unit == input.unit)
            {
                devices.push_back({input.unit, input.port, output.port});
                pairedUnits.add(input.unit);
                break;
            }
    }
    return devices;
}

std::vector<ListedDevice> pairByOrder(const std::vector<MatchingPort>& inputs,
                                      const std::vector<MatchingPort>& outputs)
{
    std::vector<ListedDevice> devices;
    for (size_t i = 0; i < inputs.size() && i < outputs.size(); ++i)
        devices.push_back(
            {keyOfIdentifiers(inputs[i].port, outputs[i].port), inputs[i].port, outputs[i].port});

    return devices;
}
} // namespace

std::vector<ListedDevice> listDevices(MidiPortBackend& backend, const juce::String& portText)
{
    const auto inputs =
        matchingPorts(backend, backend.getInputNames(), backend.getInputIdentifiers(), portText);
    const auto outputs =
        matchingPorts(backend, backend.getOutputNames(), backend.getOutputIdentifiers(), portText);

    if (everyUnitKnown(inputs) && everyUnitKnown(outputs))
        return pairByUnit(inputs, outputs);

    return pairByOrder(inputs, outputs);
}

const ListedDevice* findListedDevice(const std::vector<ListedDevice>& devices, const juce::String& key)
{
    for (const auto& device : devices)
        if (device.key == key)
            return &device;

    return nullptr;
}
