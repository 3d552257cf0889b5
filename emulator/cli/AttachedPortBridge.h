#pragma once

#include "emulator/EmulatedDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Serves an emulated device on MIDI ports that exist already (a USB gadget's
    own end of the cable, say), found by a text their names contain or equal
    to their identifier. The ports may go and come back, as a device's do when
    it is unplugged and plugged in again: watch() lets go of ports that have
    gone and takes them again when they are back. The device keeps its state
    throughout. */
class AttachedPortBridge : public juce::MidiInputCallback, private EmulatedDevice::Listener
{
public:
    AttachedPortBridge(EmulatedDevice& deviceToServe, const juce::String& portText);
    ~AttachedPortBridge() override;

    enum class Change
    {
        none,
        attached,
        detached
    };

    /** Looks at the system's ports once and follows what it finds. */
    Change watch();

    bool isAttached() const { return input != nullptr; }

    /** The names of the ports held, "input / output", once attached. */
    juce::String describe() const;

    /** Lets go of both ports; the device hears and sends nothing more through them. */
    void detach();

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    bool attach(const juce::MidiDeviceInfo& inputInfo, const juce::MidiDeviceInfo& outputInfo);
    void messageFromDevice(const juce::MidiMessage& message) override;

    EmulatedDevice& device;
    const juce::String text;
    juce::MidiDeviceInfo heldInput;
    juce::MidiDeviceInfo heldOutput;
    std::unique_ptr<juce::MidiOutput> output;
    std::unique_ptr<juce::MidiInput> input;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AttachedPortBridge)
};

/** The first of the devices whose name contains text, or whose identifier is
    text; an empty identifier when none is. */
juce::MidiDeviceInfo findAttachablePort(const juce::Array<juce::MidiDeviceInfo>& devices,
                                        const juce::String& text);
