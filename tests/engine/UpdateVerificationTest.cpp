/*
 * Runs whole updates against an emulated device and checks what each run concludes from the
 * versions the device reports after the last packet. SetUp writes a two-block file and gives the
 * device a matching behaviour; a test then alters that behaviour, starts the update and compares
 * result, messages and trace with the steps the device recorded. A run ends as installed, as
 * notTaken when a block reports an older version than the file's, or as unverified when no answer
 * came in time. The rack tests add a second device under the same port name, to show that the
 * updated unit is the one asked.
 */
#include "EmulatedDeviceTest.h"
#include "RecordingOutputs.h"
#include "TestSystemFile.h"

#include "emulator/EmulatedPortBackend.h"
#include "engine/DeviceLock.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"

#include <functional>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace
{
const std::string successText = "The update has been completed successfully!";

struct VerifyRun
{
    // Starts as stopped, which none of these tests expects, so a result that was never filled in
    // cannot pass.
    UpdateResult result = UpdateResult::stopped;
    std::string lastMessage;
    std::vector<std::string> messages;
    std::vector<std::string> verified;
    std::vector<int> verifyingSeconds;
    std::string trace;
    // Stays -1 when no progress event came, which keeps that case apart from a progress of 0.
    int lastProgress = -1;
    uint32_t elapsedMs = 0;
};

class UpdateVerificationTest : public EmulatedDeviceTest
{
protected:
    /** Two blocks of two packets each, version 1.02; the device runs 1.00 and
        knows when the update's four packets are in. */
    void SetUp() override
    {
        EmulatedDeviceTest::SetUp();
        auto second = testBlock(patternData(512, 2), 1024, 2);
        second.block = "SUB";
        file = writeSystemFile({testBlock(patternData(512)), second});
        behave(
            [](DeviceBehaviour& b)
            {
                b.installedVersions = {{1, {1, 0}}, {2, {1, 0}}};
                b.blockOffsets = {{1, 0}, {2, 1024}};
                b.blockSizes = {{1, 512}, {2, 512}};
                // Follows from the file above: 512 bytes a block in packets of 256 make 2 + 2 = 4.
                // A file of another size needs another count.
                b.packetsOfTheUpdate = 4;
            });
    }

    // Edits a copy of the current behaviour and sets it back whole, so fields that a test doesn't
    // mention keep their values from SetUp and successive calls add up.
    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }

    VerifyRun run(const DeviceWhereabouts& whereabouts = {}, bool skipVersionCheck = false)
    {
        UpdateOptions options;
        options.whereabouts = whereabouts;
        options.skipVersionCheck = skipVersionCheck;
        // Drops what the set-up or an earlier run recorded; otherwise its messages would be
        // counted as this run's.
        outputs.takeEvents();
        outputs.takeTrace();

        VerifyRun outcome;
        const uint32_t start = juce::Time::getMillisecondCounter();
        outcome.result = runUpdate(file, outputs, options);
        // Unsigned subtraction stays right when the 32-bit counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        outcome.elapsedMs = juce::Time::getMillisecondCounter() - start;
        outcome.trace = outputs.takeTrace();
        outcome.verified = outputs.takeVerified();
        outcome.verifyingSeconds = outputs.takeVerifyingSeconds();
        for (const auto& event : outputs.takeEvents())
        {
            if (event.kind == OutputEvent::messageText)
                outcome.messages.push_back(event.text);
            if (event.kind == OutputEvent::progress)
                outcome.lastProgress = event.value;
        }
        // back() on an empty vector is undefined, so a run without messages leaves lastMessage
        // empty.
        if (!outcome.messages.empty())
            outcome.lastMessage = outcome.messages.back();
        return outcome;
    }

    /** The device's steps from the first after the update's last packet on. */
    std::vector<DeviceStep> stepsAfterTheLastPacket() const
    {
        const auto steps = stepsAskedOnce();
        // rend() doubles as "not found yet"; the loop stops as soon as the search from the back
        // has met a data step.
        auto last = steps.rend();
        for (auto it = steps.rbegin(); it != steps.rend() && last == steps.rend(); ++it)
            if (*it == DeviceStep::data)
                last = it;
        // base() of a reverse iterator points one element further on, which leaves the data step
        // itself out. For data, data, identity, version, version it points at identity. With no
        // data step at all it is the beginning, and the whole list is returned.
        return {last.base(), steps.end()};
    }

    juce::File file;
};

using S = DeviceStep;
// One identity request finds the device, then one version request goes out for each of the file's
// two blocks.
const std::vector<DeviceStep> askedAgain{S::identity, S::version, S::version};
} // namespace

TEST_F(UpdateVerificationTest, ADeviceRunningTheFileIsVerifiedBlockByBlock)
{
    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage, successText);
    EXPECT_THAT(outcome.verified, ElementsAre("MAIN 1.02", "SUB 1.02"));
    // Matched as one unbroken piece, so the success text must come right after the last block's
    // version, not before it.
    EXPECT_THAT(outcome.trace, HasSubstr("[Verify] MAIN: the device runs 1.02\n"
                                         "[Verify] SUB: the device runs 1.02\n"
                                         "textout: " +
                                         successText));
    EXPECT_EQ(stepsAfterTheLastPacket(), askedAgain);
    // A device that answers at once is never said to be awaited.
    EXPECT_THAT(outcome.messages, Not(testing::Contains(waitingForDeviceText)));
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
}

TEST_F(UpdateVerificationTest, ADeviceReportingANewerVersionThanTheFileIsVerified)
{
    // Skipping the version check installs 1.02 on a device that then reports 1.03 for its second block.
    behave(
        [](DeviceBehaviour& b)
        {
            // Makes the device go on reporting installedVersions once the packets are in, so the
            // versions set here are the ones the verification reads.
            b.keepsOldVersion = true;
            b.installedVersions = {{1, {1, 2}}, {2, {1, 3}}};
        });

    const auto outcome = run({}, true);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_THAT(outcome.verified, ElementsAre("MAIN 1.02", "SUB 1.03"));
}

TEST_F(UpdateVerificationTest, ADeviceKeepingItsOldVersionHasNotTakenTheUpdate)
{
    behave([](DeviceBehaviour& b) { b.keepsOldVersion = true; });

    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::notTaken) << outcome.trace;
    EXPECT_FALSE(hasUpdateSucceeded(outcome.result));
    // Both blocks are old but the message names the first; the list of verified blocks shows that
    // the second was read all the same.
    EXPECT_EQ(outcome.lastMessage, "Failed to update! MAIN still runs 1.00.");
    EXPECT_THAT(outcome.verified, ElementsAre("MAIN 1.00", "SUB 1.00"));
    // Every packet went and was acknowledged: the bar is full, as before.
    EXPECT_EQ(outcome.lastProgress, static_cast<int>(file.getSize()));
    EXPECT_EQ(device->getReceived(DeviceStep::data).size(), 4u);
    EXPECT_EQ(stepsAfterTheLastPacket(), askedAgain);
    EXPECT_THAT(outcome.trace, Not(HasSubstr(successText)));
}

TEST_F(UpdateVerificationTest, OneBlockLeftOlderIsNamed)
{
    // The first block is passed by as installed and still counts; the second keeps 1.00.
    behave(
        [](DeviceBehaviour& b)
        {
            b.keepsOldVersion = true;
            b.installedVersions = {{1, {1, 2}}, {2, {1, 0}}};
        });

    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::notTaken);
    // The block named is the first one found older, not the first of the file: MAIN reads 1.02 and
    // passes, SUB reads 1.00.
    EXPECT_EQ(outcome.lastMessage, "Failed to update! SUB still runs 1.00.");
    EXPECT_THAT(outcome.verified, ElementsAre("MAIN 1.02", "SUB 1.00"));
}

// Uses the default limit and therefore really waits it out, which makes this test take at least
// deviceReturnLimitMs.
TEST_F(UpdateVerificationTest, ASilentDeviceIsUnverifiedAfterTheWholeWait)
{
    behave([](DeviceBehaviour& b) { b.silentAfterUpdate = true; });

    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::unverified) << outcome.trace;
    EXPECT_FALSE(hasUpdateSucceeded(outcome.result));
    EXPECT_EQ(outcome.lastMessage, unverifiedText);
    EXPECT_TRUE(outcome.verified.empty());
    EXPECT_THAT(outcome.messages, testing::Contains(waitingForDeviceText));
    EXPECT_THAT(outcome.trace, HasSubstr("[Verify] NO ANSWER within 30 s"));
    EXPECT_THAT(outcome.trace, Not(HasSubstr(successText)));
    // The wait is the limit's, not shorter: it kept asking to the end.
    EXPECT_GE(outcome.elapsedMs, deviceReturnLimitMs);
    ASSERT_FALSE(outcome.verifyingSeconds.empty());
    EXPECT_EQ(outcome.verifyingSeconds.front(), 0);
    // Whole seconds are reported from 0 up, so a limit of 30 s ends with 29.
    EXPECT_EQ(outcome.verifyingSeconds.back(), static_cast<int>(deviceReturnLimitMs / 1000) - 1);
    // Asked to the end, its silent ports left closed between two asks: the
    // update's two identity requests, then up to three at each ask.
    const auto identities = device->getReceived(DeviceStep::identity);
    // Must stop the test when it fails, because identities[2], the first request of the
    // verification, is read next.
    ASSERT_GT(identities.size(), 2u);
    // The last ask may fall up to one interval before the limit; the further 1000 ms is slack for
    // timing.
    EXPECT_GE(identities.back().timeMs - identities[2].timeMs,
              deviceReturnLimitMs - askSilentPortsAgainMs - 1000.0);
    // Bounds the requests from above, so asking without a pause would fail here. The 2 leaves room
    // for an ask at either end of the wait.
    EXPECT_LE(identities.size() - 2, 3u * (2 + deviceReturnLimitMs / askSilentPortsAgainMs));
}

TEST_F(UpdateVerificationTest, ADeviceThatRestartsIsAskedOnItsNewPortsOnceTheyAreBack)
{
    // Taken before the run, since the device comes back under another identifier.
    const auto before = device->getPortIdentifier();
    behave([](DeviceBehaviour& b) { b.restartAfterUpdateMs = 1500; });

    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage, successText);
    EXPECT_THAT(outcome.verified, ElementsAre("MAIN 1.02", "SUB 1.02"));
    EXPECT_NE(device->getPortIdentifier(), before);
    EXPECT_THAT(outcome.messages, testing::Contains(waitingForDeviceText));
    EXPECT_THAT(outcome.trace, HasSubstr("[Verify] ASKING NEL 2ch Audio Device / NEL 2ch Audio Device\n"));
    EXPECT_GE(outcome.verifyingSeconds.size(), 1u);
    // What was sent while it was away never reached it: it answered only on its new ports.
    EXPECT_EQ(stepsAfterTheLastPacket(), askedAgain);
    // The last message received must be one from after the restart, at least 1500 ms later than
    // the last data packet.
    EXPECT_GE(device->getReceived().back().timeMs - device->getReceived(DeviceStep::data).back().timeMs,
              1500.0);
}

TEST_F(UpdateVerificationTest, ADeviceAwayLongerThanTheLimitIsUnverified)
{
    behave([](DeviceBehaviour& b) { b.restartAfterUpdateMs = 3000; });
    DeviceWhereabouts whereabouts;
    // Gives up 2 s before the device is due back, and shows that the limit comes from the options
    // rather than from the constant.
    whereabouts.returnLimitMs = 1000;

    const auto outcome = run(whereabouts);

    EXPECT_EQ(outcome.result, UpdateResult::unverified) << outcome.trace;
    EXPECT_TRUE(stepsAfterTheLastPacket().empty()) << "nothing reached the device while it was away";
}

// A rack: the updated unit "emu1" restarts, its neighbour "emu2" stays.
class RackVerificationTest : public UpdateVerificationTest
{
protected:
    void SetUp() override
    {
        UpdateVerificationTest::SetUp();
        // Ports still open on the previous backend have to be closed before that backend is
        // replaced below.
        MidiManager::getInstance()->closePorts();
        behave([](DeviceBehaviour& b) { b.restartAfterUpdateMs = 1000; });
        // Copies the unit's behaviour after the restart time is set, so the neighbour's own
        // differences must be applied afterwards.
        neighbour = std::make_shared<EmulatedDevice>(device->getBehaviour());
        neighbour->setBehaviour(
            [&]
            {
                auto b = neighbour->getBehaviour();
                b.packetsOfTheUpdate = 0;
                // The neighbour already runs the file's version. A run that asked it by mistake
                // would still end as installed, which is why the tests look at what it received.
                b.installedVersions = {{1, {1, 2}}, {2, {1, 2}}};
                return b;
            }());
        const char* name = EmulatedPortBackend::devicePortName;
        // The neighbour is listed first: while the unit is away, it is the only device of the name.
        std::vector<EmulatedPortBackend::Port> ports{{name, neighbour, "emu2"}, {name, device, "emu1"}};
        setMidiPortBackend(std::make_unique<EmulatedPortBackend>(ports, ports));
        // Indices count from 0, so 1 is the updated unit behind the neighbour. A failure here
        // keeps the test body from running.
        ASSERT_TRUE(MidiManager::getInstance()->openPorts(1, 1));
    }

    std::shared_ptr<EmulatedDevice> neighbour;
};

// No device key is given, and the port name fits the neighbour as well, so the lock is what keeps
// it from being asked.
TEST_F(RackVerificationTest, TheNeighbourThatAnotherCopyHoldsIsNeverAsked)
{
    // Another copy of the updater holds the neighbour.
    const auto otherCopy = DeviceLock::claim({neighbour->getPortIdentifier()});
    // Here taken means that this claim got the device, which the rest of the test depends on.
    ASSERT_EQ(otherCopy.status, DeviceClaim::Status::taken);

    const auto outcome = run();

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_TRUE(neighbour->getReceived().empty());
    EXPECT_EQ(stepsAfterTheLastPacket(), askedAgain);
}

TEST_F(RackVerificationTest, TheUnitOfTheKeyIsLookedForAndNoOther)
{
    DeviceWhereabouts whereabouts;
    whereabouts.deviceKey = "emu1";

    const auto outcome = run(whereabouts);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_TRUE(neighbour->getReceived().empty());

    // Gone for good: the neighbour, free and answering, is not taken for it.
    behave([](DeviceBehaviour& b) { b.restartAfterUpdateMs = 60000; });
    whereabouts.returnLimitMs = 1500;
    // The first run left the device at 1.02, so the version check has to be skipped for the
    // packets to be sent again.
    const auto gone = run(whereabouts, true);
    EXPECT_EQ(gone.result, UpdateResult::unverified) << gone.trace;
    EXPECT_TRUE(neighbour->getReceived().empty());
}

// The device keeps 1.00 and the run still counts as installed: without verification the
// acknowledgements alone decide. Calls runUpdate directly because run() has no way to turn verify
// off.
TEST_F(UpdateVerificationTest, WithoutVerificationTheLastAcknowledgementEndsTheRun)
{
    behave([](DeviceBehaviour& b) { b.keepsOldVersion = true; });
    UpdateOptions options;
    options.verify = false;

    EXPECT_EQ(runUpdate(file, outputs, options), UpdateResult::installed);
    EXPECT_TRUE(stepsAfterTheLastPacket().empty());
    EXPECT_THAT(outputs.takeTrace(), Not(HasSubstr("[Verify]")));
}
