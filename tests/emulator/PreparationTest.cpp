/*
 * Plays the four-message preparation that some device models ask for and checks that the device
 * takes it in order. PreparationMessages builds the messages for a given product: p1 and p3 are
 * requests, p2 carries the packed image and p4 a short command. The device keeps the image and the
 * command apart from its software area. The remaining tests cover silenced answers, a damaged
 * image, a wrong order and a device that needs no preparation.
 */
#include "DeviceHarness.h"

#include <gtest/gtest.h>

namespace
{
// Sent as it stands, without packing or checksum. This works because none of its bytes exceeds
// 0x7F.
const Bytes preparationCommand{0x06, 0x01, 0x78, 0x7F, 0x1F, 0x01, 0x00, 0x00, 0x00, 0x00};

// The 1120 bytes are 160 full groups of seven. As 37 is odd, the values run through all 256 bytes
// before they repeat, so every top bit position gets used in the packing.
Bytes preparationImage()
{
    Bytes image(1120);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    return image;
}

struct PreparationMessages
{
    explicit PreparationMessages(const ToolMessages& tool)
    {
        // The last four bytes are seven-bit digits of the image's length: 0x08 * 128 + 0x60 =
        // 1120. A change to the image size has to be made here too.
        p1 = tool.frame(0x04, {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x60});
        Bytes image{0, 0, 0, 0};
        const auto packedImage = packed(preparationImage());
        image.insert(image.end(), packedImage.begin(), packedImage.end());
        // The checksum covers the packed bytes, not the raw image or the four leading zeros.
        image.push_back(checksumOf(packedImage));
        p2 = tool.frame(0x06, image);
        // Same code and length as p1; only the last two bytes differ.
        p3 = tool.frame(0x04, {0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08});
        Bytes command{0, 0, 0, 0};
        command.insert(command.end(), preparationCommand.begin(), preparationCommand.end());
        p4 = tool.frame(0x06, command);
    }

    std::vector<Bytes> all() const { return {p1, p2, p3, p4}; }

    Bytes p1, p2, p3, p4;
};

DeviceBehaviour modelThatNeedsPreparation()
{
    DeviceBehaviour behaviour;
    behaviour.productId = {0x11, 0x22, 0x33};
    behaviour.installedVersions[0x01] = {1, 0};
    behaviour.needsPreparation = true;
    return behaviour;
}
} // namespace

TEST(DevicePreparation, MessagesHaveTheirFixedLengths)
{
    // The frame adds 8 bytes: seven before the body and the closing F7. The image message is 8 + 4
    // + 1280 packed bytes + 1 checksum = 1293, and the command message is 8 + 4 + 10 = 22.
    const PreparationMessages messages(ToolMessages{{0x11, 0x22, 0x33}, 4});
    EXPECT_EQ(messages.p1.size(), 24u);
    EXPECT_EQ(messages.p2.size(), 1293u);
    EXPECT_EQ(messages.p3.size(), 24u);
    EXPECT_EQ(messages.p4.size(), 22u);
}

TEST(DevicePreparation, TakesTheFourMessagesAndKeepsTheImageAndTheCommand)
{
    DeviceHarness harness(modelThatNeedsPreparation());
    const PreparationMessages messages(harness.tool);

    for (const auto& message : messages.all())
        EXPECT_EQ(harness.exchange(message), harness.tool.status(0));

    EXPECT_TRUE(harness.device.getProblems().isEmpty()) << harness.device.getProblems().joinIntoString("; ");
    // Compared with the raw image, so this also proves that the device unpacked what it was sent.
    EXPECT_EQ(harness.device.getPreparationImage(), preparationImage());
    EXPECT_EQ(harness.device.getPreparationCommand(), preparationCommand);
    EXPECT_EQ(harness.device.getWrittenByteCount(), 0u); // the software area is not touched

    const auto received = harness.device.getReceived();
    ASSERT_EQ(received.size(), 4u);
    const std::vector<DeviceStep> steps{DeviceStep::preparation1, DeviceStep::preparation2,
                                        DeviceStep::preparation3, DeviceStep::preparation4};
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(received[i].step, steps[i]) << i;
}

TEST(DevicePreparation, LeavesUnansweredTheStepsAFaultSilences)
{
    for (auto silenced : {DeviceStep::preparation1, DeviceStep::preparation2, DeviceStep::preparation3,
                          DeviceStep::preparation4})
    {
        auto behaviour = modelThatNeedsPreparation();
        // The fault takes away the answer, not the step: the message is still processed, and the
        // ones after it are accepted for an answer as usual.
        behaviour.faults = {{silenced, 0, -1, FaultKind::noAnswer, -1, {}}};
        DeviceHarness harness(behaviour);
        const PreparationMessages messages(harness.tool);

        std::vector<DeviceStep> answered;
        for (const auto& message : messages.all())
        {
            harness.send(message);
            // The message just sent is the last one received, so its recorded step tells which of
            // the four was answered.
            if (!harness.take().empty())
                answered.push_back(harness.device.getReceived().back().step);
        }
        EXPECT_EQ(answered.size(), 3u) << getDeviceStepName(silenced);
        EXPECT_EQ(std::count(answered.begin(), answered.end(), silenced), 0) << getDeviceStepName(silenced);
    }
}

TEST(DevicePreparation, RefusesAWrongImageChecksumAndMessagesOutOfOrder)
{
    DeviceHarness harness(modelThatNeedsPreparation());
    const PreparationMessages messages(harness.tool);

    EXPECT_EQ(harness.exchange(messages.p3), harness.tool.status(3)); // before the image
    ASSERT_EQ(harness.exchange(messages.p1), harness.tool.status(0));
    Bytes badImage = messages.p2;
    // Changes the checksum in front of the closing F7, leaving the image bytes as they were.
    badImage[badImage.size() - 2] ^= 0x01;
    EXPECT_EQ(harness.exchange(badImage), harness.tool.status(6));
    EXPECT_TRUE(harness.device.getPreparationImage().empty());
    // One entry for the early p3 and one for the damaged image; the accepted p1 adds none.
    EXPECT_EQ(harness.device.getProblems().size(), 2);
}

TEST(DevicePreparation, AnOrdinaryDeviceRefusesIt)
{
    auto behaviour = modelThatNeedsPreparation();
    // The product and version stay the same, so this switch alone decides the outcome.
    behaviour.needsPreparation = false;
    DeviceHarness harness(behaviour);
    const PreparationMessages messages(harness.tool);

    // Under protocol 0 the first message is a start request of the wrong length.
    EXPECT_EQ(harness.exchange(messages.p1), harness.tool.status(3));
    EXPECT_TRUE(harness.device.getPreparationImage().empty());
}
