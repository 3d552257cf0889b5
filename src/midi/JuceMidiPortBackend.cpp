#include "midi/JuceMidiPortBackend.h"

#include "midi/WinMmMidiInput.h"

namespace
{
juce::StringArray namesOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (const auto& device : devices)
        names.add(device.name);
    return names;
}

juce::StringArray identifiersOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray identifiers;
    for (const auto& device : devices)
        identifiers.add(device.identifier);
    return identifiers;
}

class JuceInputPort : public MidiInputPort
{
public:
    explicit JuceInputPort(std::unique_ptr<juce::MidiInput> inputToUse) : input(std::move(inputToUse)) {}

    // Stopped before it goes, so that no callback runs once the port is deleted.
    ~JuceInputPort() override { input->stop(); }

    void start() override { input->start(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

#if JUCE_WINDOWS
// A test knob: NEL_WINDOWS_MIDI_INPUT=juce takes JUCE's own Windows input, to
// show what ours is there for. Nothing else reads it.
bool takesJuceWindowsInput()
{
    return juce::SystemStats::getEnvironmentVariable("NEL_WINDOWS_MIDI_INPUT", {}) == "juce";
}
#endif

class JuceOutputPort : public MidiOutputPort
{
public:
    explicit JuceOutputPort(std::unique_ptr<juce::MidiOutput> outputToUse) : output(std::move(outputToUse)) {}

    void sendMessageNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::StringArray JuceMidiPortBackend::getInputNames()
{
    return namesOf(juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getOutputNames()
{
    return namesOf(juce::MidiOutput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getInputIdentifiers()
{
    return identifiersOf(juce::MidiInput::getAvailableDevices());
}

juce::StringArray JuceMidiPortBackend::getOutputIdentifiers()
{
    return identifiersOf(juce::MidiOutput::getAvailableDevices());
}

juce::String JuceMidiPortBackend::getUnitKeyOf(const juce::String& portIdentifier)
{
#if JUCE_LINUX || JUCE_BSD
    const auto client = portIdentifier.upToFirstOccurrenceOf("-", false, false);
    const auto port = portIdentifier.fromFirstOccurrenceOf("-", false, false);
    if (client.isNotEmpty() && client.containsOnly("0123456789") && port.isNotEmpty() &&
        port.containsOnly("0123456789"))
        return client;
#else
    juce::ignoreUnused(portIdentifier);
#endif
    return {};
}

std::unique_ptr<MidiInputPort> JuceMidiPortBackend::openInput(int deviceNumber,
                                                              juce::MidiInputCallback* callback)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (!juce::isPositiveAndBelow(deviceNumber, devices.size()))
        return nullptr;

    if (callback == nullptr)
        return nullptr;
#if JUCE_WINDOWS
    if (!takesJuceWindowsInput())
        return WinMmMidiInput::open(devices[deviceNumber].identifier, *callback);
#endif

    auto input = juce::MidiInput::openDevice(devices[deviceNumber].identifier, callback);
    if (input == nullptr)
        return nullptr;

    return std::make_unique<JuceInputPort>(std::move(input));
}

std::unique_ptr<MidiOutputPort> JuceMidiPortBackend::openOutput(int deviceNumber)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (!juce::isPositiveAndBelow(deviceNumber, devices.size()))
        return nullptr;

    auto output = juce::MidiOutput::openDevice(devices[deviceNumber].identifier);
    if (output == nullptr)
        return nullptr;

    return std::make_unique<JuceOutputPort>(std::move(output));
}
