/*
 * Gives each test a new emulated device behind an open port pair and lists what that device
 * received as protocol steps.
 */
#include "EmulatedDeviceTest.h"

#include "DeviceAnswers.h"

#include "emulator/EmulatedPortBackend.h"
#include "midi/MidiManager.h"

void EmulatedDeviceTest::SetUp()
{
    device = std::make_shared<EmulatedDevice>();
    // Has to precede openPorts, which opens the ports this backend offers.
    setMidiPortBackend(EmulatedPortBackend::forDevice(device));
    ASSERT_TRUE(MidiManager::getInstance()->openPorts(0, 0));
}

void EmulatedDeviceTest::TearDown()
{
    MidiManager::getInstance()->closePorts();
}

std::vector<DeviceStep> EmulatedDeviceTest::stepsAskedOnce() const
{
    return stepsOf(requestsAskedOnce(device->getReceived()));
}

std::vector<DeviceStep> EmulatedDeviceTest::receivedSteps() const
{
    std::vector<DeviceStep> steps;
    for (const auto& message : device->getReceived())
        steps.push_back(message.step);
    return steps;
}
