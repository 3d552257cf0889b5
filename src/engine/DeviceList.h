#pragma once

#include "engine/DevicePorts.h"
#include "midi/MidiPortBackend.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Every device whose input and output names contain portText, in the order
    of their inputs' device numbers, paired as pairDevicePorts pairs them by
    the units the backend tells. */
std::vector<ListedDevice> listDevices(MidiPortBackend& backend,
                                      const juce::String& portText = devicePortName);

/** The listed device of the key; null when none has it. */
const ListedDevice* findListedDevice(const std::vector<ListedDevice>& devices, const juce::String& key);
