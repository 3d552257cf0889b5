#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// How the updater knows the device's ports among the system's: by name, the
// first of each kind for the start-up check, paired into units for a rack.

/** Every MIDI port whose name contains this text belongs to the device. */
constexpr const char* devicePortName = "NEL 2ch Audio Device";

/** Whether a port of this name is one of the device's: its name contains portText. */
bool isDevicePortName(const juce::String& name, const juce::String& portText = devicePortName);

/** A port the check chose by name: its device number, or -1 when none was. */
struct ChosenPort
{
    int index = -1;
    juce::String name;
};

/** The port the check takes from names listed in device-number order: the
    first whose name contains portText. */
ChosenPort chooseDevicePort(const juce::StringArray& names, const juce::String& portText = devicePortName);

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

/** A port of the device's name and the unit the backend says it belongs to
    (empty when it tells none). */
struct UnitPort
{
    DevicePort port;
    juce::String unit;
};

/** The devices these ports make, in the order of the inputs. An input and an
    output are paired by their unit; when some port has no unit, the n-th
    input goes with the n-th output. Ports left without a partner are no device. */
std::vector<ListedDevice> pairDevicePorts(const std::vector<UnitPort>& inputs,
                                          const std::vector<UnitPort>& outputs);
