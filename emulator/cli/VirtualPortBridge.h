#pragma once

#include "emulator/EmulatedDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Serves an emulated device on a virtual MIDI input and output port of the
    operating system: what arrives on the input goes to the device whole, and
    whatever the device sends goes out on the output. */
class VirtualPortBridge : public juce::MidiInputCallback, private EmulatedDevice::Listener
{
public:
    explicit VirtualPortBridge(EmulatedDevice& deviceToServe);
    ~VirtualPortBridge() override;

    /** Creates both ports under the name given. False when the system offers no
        virtual ports (or refuses these); nothing is then held. */
    bool open(const juce::String& portName);

    /** Removes both ports; the device hears and sends nothing more through them. */
    void close();

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    void messageFromDevice(const juce::MidiMessage& message) override;

    EmulatedDevice& device;
    std::unique_ptr<juce::MidiOutput> output;
    std::unique_ptr<juce::MidiInput> input;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VirtualPortBridge)
};
