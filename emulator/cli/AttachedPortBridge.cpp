#include "AttachedPortBridge.h"

namespace
{
bool isListed(const juce::Array<juce::MidiDeviceInfo>& devices, const juce::MidiDeviceInfo& held)
{
    for (const auto& device : devices)
        if (device.identifier == held.identifier)
            return true;
    return false;
}
} // namespace

juce::MidiDeviceInfo findAttachablePort(const juce::Array<juce::MidiDeviceInfo>& devices,
                                        const juce::String& text)
{
    for (const auto& device : devices)
        if (device.identifier == text || device.name.contains(text))
            return device;
    return {};
}

AttachedPortBridge::AttachedPortBridge(EmulatedDevice& deviceToServe, const juce::String& portText)
    : device(deviceToServe), text(portText)
{
}

AttachedPortBridge::~AttachedPortBridge()
{
    detach();
}

AttachedPortBridge::Change AttachedPortBridge::watch()
{
    const auto inputs = juce::MidiInput::getAvailableDevices();
    const auto outputs = juce::MidiOutput::getAvailableDevices();
    if (isAttached())
    {
        // A port that went is not taken back under its old identifier: the
        // system may give the one that comes back another.
        if (isListed(inputs, heldInput) && isListed(outputs, heldOutput))
            return Change::none;
        detach();
        return Change::detached;
    }

    const auto inputInfo = findAttachablePort(inputs, text);
    const auto outputInfo = findAttachablePort(outputs, text);
    if (inputInfo.identifier.isEmpty() || outputInfo.identifier.isEmpty())
        return Change::none;
    return attach(inputInfo, outputInfo) ? Change::attached : Change::none;
}

bool AttachedPortBridge::attach(const juce::MidiDeviceInfo& inputInfo, const juce::MidiDeviceInfo& outputInfo)
{
    // The output first: the device's answers need somewhere to go before the
    // first request can arrive.
    output = juce::MidiOutput::openDevice(outputInfo.identifier);
    if (output == nullptr)
        return false;

    device.addListener(this);
    listening = true;

    input = juce::MidiInput::openDevice(inputInfo.identifier, this);
    if (input == nullptr)
    {
        detach();
        return false;
    }
    heldInput = inputInfo;
    heldOutput = outputInfo;
    input->start();
    return true;
}

juce::String AttachedPortBridge::describe() const
{
    return heldInput.name + " (" + heldInput.identifier + ") / " + heldOutput.name + " (" +
           heldOutput.identifier + ")";
}

void AttachedPortBridge::detach()
{
    // As VirtualPortBridge::close: the input stops first, removeListener waits
    // for a delivery under way, so the output is idle when it goes.
    input.reset();
    if (listening)
        device.removeListener(this);
    listening = false;
    output.reset();
}

void AttachedPortBridge::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    device.receiveFromTool(message);
}

void AttachedPortBridge::messageFromDevice(const juce::MidiMessage& message)
{
    output->sendMessageNow(message);
}
