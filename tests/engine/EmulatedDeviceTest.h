#pragma once

#include "RecordingOutputs.h"

#include "emulator/EmulatedDevice.h"
#include "engine/EngineIo.h"

#include <gmock/gmock.h>

#include <memory>

/** A test that talks to one emulated device through MidiManager, as the
    product does: the device's ports are the only ones, the pair is open and
    the engine's link to it reports to a recording sink. */
class EmulatedDeviceTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Steps of the messages the device received, in order. */
    std::vector<DeviceStep> receivedSteps() const;

    /** The same, with each identity request that was asked again on silence
        left out (see requestsAskedOnce): for the dialogue of a whole update,
        whose last identity exchange has the start-up check's 10 ms. */
    std::vector<DeviceStep> stepsAskedOnce() const;

    /** The device's own complaints about what it received; empty when all was well formed. */
    juce::StringArray deviceProblems() const { return device->getProblems(); }

    std::shared_ptr<EmulatedDevice> device;
    RecordingOutputs outputs;
    EngineIo io{outputs};
};
