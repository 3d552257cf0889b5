// What the emulated device does once the update it serves has ended: keep
// its old version, fall silent, or restart under new ports.

#include "DeviceHarness.h"

#include "emulator/EmulatedPortBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
constexpr uint32_t packetSize = 16;
constexpr int packets = 2;

// A device at version 1.0 whose block is 32 bytes, two packets of 16, and whose update counts as
// ended after those two. Each test adds what the device does from then on.
DeviceBehaviour endingAfterTwoPackets()
{
    DeviceBehaviour behaviour;
    behaviour.packetSize = packetSize;
    behaviour.installedVersions[0x01] = {1, 0};
    behaviour.blockSizes[0x01] = packetSize * packets;
    behaviour.packetsOfTheUpdate = packets;
    return behaviour;
}

/** The update of one block at 1.02, packet by packet; true when each was acknowledged. */
bool update(DeviceHarness& harness)
{
    const auto& tool = harness.tool;
    if (harness.exchange(tool.start(0x01, 1, 2)) != tool.status(0))
        return false;
    // Stops at the first packet that is not acknowledged. Packet i is filled with the byte i, so
    // the two differ.
    for (uint32_t i = 0; i < (uint32_t)packets; ++i)
        if (harness.exchange(tool.data(i, Bytes(packetSize, (uint8_t)i))) != tool.status(0))
            return false;
    return true;
}

} // namespace

TEST(AfterTheUpdate, ADeviceReportsTheVersionItWasSentUnlessItKeepsItsOld)
{
    for (const bool keeps : {false, true})
    {
        SCOPED_TRACE(keeps);
        auto behaviour = endingAfterTwoPackets();
        behaviour.keepsOldVersion = keeps;
        DeviceHarness harness(behaviour);

        ASSERT_TRUE(update(harness));
        const auto answer = harness.exchange(harness.tool.version(0x01));
        // The version is read from the end of the answer, so a short one must not get that far.
        // The last byte closes the exclusive message, the one before it is the minor number and
        // the one before that the major: 2 and 1 for 1.02.
        ASSERT_GE(answer.size(), 10u);
        EXPECT_EQ(answer[answer.size() - 3], 1);
        EXPECT_EQ(answer[answer.size() - 2], keeps ? 0 : 2);
        EXPECT_EQ(harness.device.getInstalledVersion(0x01),
                  (keeps ? SoftwareVersion{1, 0} : SoftwareVersion{1, 2}));
    }
}

TEST(AfterTheUpdate, ASilentDeviceAcknowledgesTheLastPacketThenAnswersNothing)
{
    auto behaviour = endingAfterTwoPackets();
    behaviour.silentAfterUpdate = true;
    DeviceHarness harness(behaviour);

    EXPECT_FALSE(harness.exchange(harness.tool.identity()).empty()) << "it answers before the update";
    ASSERT_TRUE(update(harness));
    harness.send(harness.tool.identity());
    harness.send(harness.tool.version(0x01));
    EXPECT_TRUE(harness.take().empty());
    // Identity, start, two packets, identity, version: the two unanswered requests are among the
    // six.
    EXPECT_EQ(harness.device.getReceived().size(), 6u) << "it still takes what comes";
}

TEST(AfterTheUpdate, ARestartingDeviceLeavesThePortListAndComesBackUnderNewPorts)
{
    auto behaviour = endingAfterTwoPackets();
    // Long enough for the looks below, on any machine, while it is away.
    behaviour.restartAfterUpdateMs = 3000;
    DeviceHarness harness(behaviour);
    const auto& tool = harness.tool;
    // The backend takes a shared pointer, but the device belongs to the harness; the empty deleter
    // keeps the pointer from destroying it a second time.
    auto device = std::shared_ptr<EmulatedDevice>(&harness.device, [](EmulatedDevice*) {});
    EmulatedPortBackend backend({{"Other", nullptr}, {EmulatedPortBackend::devicePortName, device}},
                                {{EmulatedPortBackend::devicePortName, device}});
    const auto before = device->getPortIdentifier();
    // Held open across the restart, to be tried again once the device is back.
    auto oldOutput = backend.openOutput(0);
    ASSERT_NE(oldOutput, nullptr);

    ASSERT_EQ(harness.exchange(tool.start(0x01, 1, 2)), tool.status(0));
    ASSERT_EQ(harness.exchange(tool.data(0, Bytes(packetSize, 0))), tool.status(0));
    // The last packet: its acknowledgement goes out, then the ports go.
    const auto last = tool.data(1, Bytes(packetSize, 1));
    device->receiveFromTool(last.data(), (int)last.size());
    // Waits up to 200 times 5 ms, about a second, which leaves some two seconds of the 3000 ms for
    // the looks below.
    for (int i = 0; i < 200 && !device->isRestarting(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(device->isRestarting());
    EXPECT_EQ(harness.take(), std::vector<Bytes>{tool.status(0)});
    EXPECT_EQ(backend.getInputNames(), juce::StringArray({"Other"}));
    EXPECT_TRUE(backend.getOutputNames().isEmpty());
    EXPECT_EQ(backend.openOutput(0), nullptr);

    // Being idle takes in the end of the restart, so the limit is well above its 3000 ms.
    ASSERT_TRUE(device->waitUntilIdle(10000));
    EXPECT_FALSE(device->isRestarting());
    EXPECT_EQ(backend.getOutputNames(), juce::StringArray({EmulatedPortBackend::devicePortName}));
    EXPECT_NE(device->getPortIdentifier(), before);
    EXPECT_EQ(backend.getOutputIdentifiers(), juce::StringArray({device->getPortIdentifier()}));

    // The port of before the restart is dead; a new one reaches the device.
    const auto identity = tool.identity();
    // Counted after the restart, so that the old port must add nothing to it and the new one
    // exactly one message.
    const size_t received = device->getReceived().size();
    oldOutput->sendMessageNow(juce::MidiMessage(identity.data(), (int)identity.size()));
    EXPECT_EQ(device->getReceived().size(), received);
    auto newOutput = backend.openOutput(0);
    ASSERT_NE(newOutput, nullptr);
    newOutput->sendMessageNow(juce::MidiMessage(identity.data(), (int)identity.size()));
    EXPECT_EQ(device->getReceived().size(), received + 1);
}
