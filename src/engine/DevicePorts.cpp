/*
 * Picks ports by name and pairs inputs with outputs into keyed devices. pairDevicePorts matches
 * units only when each port in both lists has one; a single empty unit sends the whole listing to
 * pairing by order, so one result never mixes the two kinds of key.
 */
#include "engine/DevicePorts.h"

namespace
{
bool everyUnitKnown(const std::vector<UnitPort>& ports)
{
    for (const auto& port : ports)
        if (port.unit.isEmpty())
            return false;

    return true;
}

// Short enough to type, and the same in every process that lists the same ports.
juce::String keyOfIdentifiers(const DevicePort& input, const DevicePort& output)
{
    // The line break marks where one identifier ends: without it, "a" with "bc" and "ab" with "c"
    // would hash alike.
    const auto hash = static_cast<uint64_t>((input.identifier + "\n" + output.identifier).hashCode64());
    // Keeps the low 32 bits, padded to a fixed width: 0x1a2b becomes "00001a2b".
    return juce::String::toHexString(static_cast<juce::int64>(hash & 0xffffffffu)).paddedLeft('0', 8);
}

std::vector<ListedDevice> pairByUnit(const std::vector<UnitPort>& inputs,
                                     const std::vector<UnitPort>& outputs)
{
    std::vector<ListedDevice> devices;
    juce::StringArray pairedUnits;
    for (const auto& input : inputs)
    {
        // A unit makes one device at most, from its first input that finds an output and the first
        // such output; its further ports are left out.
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

std::vector<ListedDevice> pairByOrder(const std::vector<UnitPort>& inputs,
                                      const std::vector<UnitPort>& outputs)
{
    std::vector<ListedDevice> devices;
    // Stops at the shorter list: three inputs and two outputs give two devices.
    for (size_t i = 0; i < inputs.size() && i < outputs.size(); ++i)
        devices.push_back(
            {keyOfIdentifiers(inputs[i].port, outputs[i].port), inputs[i].port, outputs[i].port});

    return devices;
}
} // namespace

bool isDevicePortName(const juce::String& name, const juce::String& portText)
{
    return name.contains(portText);
}

ChosenPort chooseDevicePort(const juce::StringArray& names, const juce::String& portText)
{
    ChosenPort choice;
    for (int i = 0; i < names.size() && choice.index < 0; ++i)
        if (isDevicePortName(names[i], portText))
            choice = {i, names[i]};

    return choice;
}

std::vector<ListedDevice> pairDevicePorts(const std::vector<UnitPort>& inputs,
                                          const std::vector<UnitPort>& outputs)
{
    if (everyUnitKnown(inputs) && everyUnitKnown(outputs))
        return pairByUnit(inputs, outputs);

    return pairByOrder(inputs, outputs);
}
