#include "VirtualPortBridge.h"

#include "SequencerPresence.h"

VirtualPortBridge::VirtualPortBridge(EmulatedDevice& deviceToServe) : device(deviceToServe) {}

VirtualPortBridge::~VirtualPortBridge()
{
    close();
}

bool VirtualPortBridge::open(const juce::String& portName)
{
    close();
    if (!systemHasSequencer())
        return false;

    // The output first: the device's answers need somewhere to go before the
    // first request can arrive.
    output = juce::MidiOutput::createNewDevice(portName);
    if (output == nullptr)
        return false;

    device.addListener(this);
    listening = true;

    input = juce::MidiInput::createNewDevice(portName, this);
    if (input == nullptr)
    {
        close();
        return false;
    }
    input->start();
    return true;
}

void VirtualPortBridge::close()
{
    // The input stops before the device lets go, so no request arrives for a
    // device that can no longer answer; removeListener waits for a delivery
    // under way, so the output is idle when it goes.
    input.reset();
    if (listening)
        device.removeListener(this);
    listening = false;
    output.reset();
}

void VirtualPortBridge::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    device.receiveFromTool(message);
}

void VirtualPortBridge::messageFromDevice(const juce::MidiMessage& message)
{
    output->sendMessageNow(message);
}
