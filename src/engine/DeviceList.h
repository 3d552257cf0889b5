#pragma once

#include "engine/DeviceCheck.h"
#include "midi/MidiPortBackend.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One port of a listed device: its device number, name and the backend's identifier. */
struct DevicePort
{
    int index = -1;
    juce::String name;
    juce::String identifier;
};

/** An input and an output of one physical unit, and the short key a user
    names it by: the system's unit key where the backend tells one (on ALSA
    the sequencer client), otherwise eight hexadecimal digits drawn from the
    two ports' identifiers, which stay the same for as long as they do. */
struct ListedDevice
{
    juce::String key;
    DevicePort input;
    DevicePort output;
};

/** Every device whose input and output names contain portText, in the order
    of their inputs' device numbers. An input and an output are paired by the
    unit the backend says they belong to; when it tells no unit for some port,
    the n-th matching input goes with the n-th matching output. Ports left
    without a partner are no device. */
std::vector<ListedDevice> listDevices(MidiPortBackend& backend,
                                      const juce::String& portText = devicePortName);

/** The listed device of the key; null when none has it. */
const ListedDevice* findListedDevice(const std::vector<ListedDevice>& devices, const juce::String& key);
