#pragma once

#include "emulator/EmulatedDevice.h"
#include "midi/MidiPortBackend.h"

#include <atomic>
#include <memory>
#include <vector>

/** A port backend of emulated devices. Any list of input and output port
    names, in device-number order; a port attached to a device talks to it,
    a port without one is silent (its input never delivers, its output swallows).

        auto device = std::make_shared<EmulatedDevice>(behaviour);
        setMidiPortBackend(EmulatedPortBackend::forDevice(device));

    An input port delivers on its device's thread, as JUCE's own input
    delivers (a real-time byte inside an exclusive message first, on its own,
    then the exclusive message whole); deleting it returns only when no
    callback of it runs any more. */
class EmulatedPortBackend : public MidiPortBackend
{
public:
    struct Port
    {
        juce::String name;
        /** Null: a silent port. */
        std::shared_ptr<EmulatedDevice> device;
        /** The unit key the port shows (a rack's devices are "emu1", "emu2"...);
            empty: the device's port identifier. */
        juce::String unitKey = {};
    };

    /** The name a port of the device must contain for the tool to pick it; the
        device keeps its own copy, as it is written apart from the engine. */
    static constexpr const char* devicePortName = "NEL 2ch Audio Device";

    EmulatedPortBackend(std::vector<Port> inputs, std::vector<Port> outputs);

    /** One input and one output named devicePortName, both of the device. */
    static std::unique_ptr<EmulatedPortBackend> forDevice(std::shared_ptr<EmulatedDevice> device);

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    /** A port of a device shows its device's identifier; a silent port one of its own. */
    juce::StringArray getInputIdentifiers() override;
    juce::StringArray getOutputIdentifiers() override;
    /** A device's ports show its unit key; a silent port none. A device that
        restarts is not listed until it is back, under its new identifier. */
    juce::String getUnitKeyOf(const juce::String& portIdentifier) override;
    std::unique_ptr<MidiInputPort> openInput(int deviceNumber, juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int deviceNumber) override;

    /** Makes every port vanish (or come back): opening fails, sends go nowhere,
        open inputs stay open but hear nothing. The names stay listed. */
    void setPortsVanished(bool vanished);

    /** How many ports are open now, inputs and outputs together. */
    int getOpenPortCount() const;

private:
    bool isGone(const Port& port) const;

    juce::StringArray identifiersOf(const std::vector<Port>& ports, const char* direction) const;

    std::vector<Port> inputPorts;
    std::vector<Port> outputPorts;
    juce::String silentIdentifier = "emulated-silent-" + juce::Uuid().toString();
    std::shared_ptr<std::atomic<bool>> vanished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> openPorts = std::make_shared<std::atomic<int>>(0);

    // May be held in the process's context until the process ends.
    JUCE_DECLARE_NON_COPYABLE(EmulatedPortBackend)
};
