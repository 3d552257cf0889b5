/*
 * Runs runUpdate against an emulated device and checks its result, its texts and progress, its
 * trace and what the device received and stored. A test builds a system file from blocks, changes
 * the device's behaviour with behave, then calls runRecorded, which runs the update on the test's
 * own thread and returns the recorded outcome. The device must be set up before that call, since
 * the update has ended when it returns. Progress values are file bytes: each block built here adds
 * a 256-byte header to its data, so one block of 1024 bytes gives a range of 1280. Two
 * parameterised suites cover whole updates and failures, and the single tests fix event order,
 * waits and pauses.
 */
#include "DeviceAnswers.h"
#include "EmulatedDeviceTest.h"
#include "RecordingOutputs.h"
#include "TestSystemFile.h"

#include "engine/EngineIo.h"
#include "engine/Protocol.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/UpdateSequence.h"
#include "midi/MidiManager.h"

#include <ctime>
#include <functional>
#include <thread>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{
const std::string successText = "The update has been completed successfully!";

// Everything one run left behind, copied out of the shared recorder so that a later run in the
// same test cannot change it. The helpers search from the end, because most checks ask what the
// user is left looking at.
struct RunOutcome
{
    // Starts as a failure, so an outcome that was never filled in cannot pass a check for
    // installed.
    UpdateResult result = UpdateResult::stopped;
    std::vector<OutputEvent> events;
    std::string trace;

    std::string lastMessage() const { return lastText(OutputEvent::messageText); }
    std::string lastMain() const { return lastText(OutputEvent::mainText); }

    // Returns the last progress position, or -1 if the run posted none. A run can really post 0 as
    // its start position, so 0 could not stand for "nothing posted".
    int lastProgress() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == OutputEvent::progress)
                return it->value;
        return -1;
    }

    // Returns the newest text of one kind. The "(none)" result keeps a run that never set the text
    // apart from one that set it to an empty string, which the engine does at the start of a run.
    std::string lastText(OutputEvent::Kind kind) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind)
                return it->text;
        return "(none)";
    }
};

// The code byte of a message from the tool behind the default three-byte identifier.
uint8_t codeOf(const ReceivedMessage& message)
{
    // Byte 6 is the seventh byte, so a message needs at least seven for the read to stay in
    // bounds. A shorter one gives 0.
    return message.bytes.size() > 6 ? message.bytes[6] : 0;
}

// Processor time used by all threads of this process, in seconds. Time spent asleep or blocked is
// not counted, so the difference between two calls tells a blocking wait from a busy one.
double processCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

class UpdateSequenceTest : public EmulatedDeviceTest
{
protected:
    // Runs one update and returns when it has ended. The results are taken straight after
    // runUpdate, so they hold the output up to its return.
    RunOutcome runRecorded(const juce::File& file, bool skipVersion = false)
    {
        UpdateOptions options;
        options.skipVersionCheck = skipVersion;
        // Empties the recorder first. A test that runs several updates would otherwise find the
        // events and trace of the earlier ones in this outcome.
        outputs.takeEvents();
        outputs.takeTrace();

        RunOutcome outcome;
        outcome.result = runUpdate(file, outputs, options);
        outcome.trace = outputs.takeTrace();
        outcome.events = outputs.takeEvents();
        return outcome;
    }

    // Reads the device's whole behaviour, lets the caller change it and writes it back. Settings
    // the caller does not touch are kept, so calls add up, but a caller that assigns to faults
    // replaces the earlier list.
    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }
};
} // namespace

// Whole updates -------------------------------------------------------------

struct SuccessCase
{
    const char* name;
    uint8_t protocol;
    // The packet size the device states, before the limit of 1024. The test works out the size
    // really used from it.
    uint32_t announcedSize;
    std::vector<std::pair<uint32_t, uint32_t>> blocks; // offset and size of each block
    // Whether the device takes fill packets. Together with uniformPackets it gives the pair of
    // cases with equal data, one expecting fill packets and the other none.
    bool acceptsFill = false;
    bool uniformPackets = false; // every other packet all one value
};

// Lets GoogleTest print a case by its name in failure messages. Without it the parameter would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& stream, const SuccessCase& c)
{
    return stream << c.name;
}

// Adds GetParam to the ordinary fixture. WithParamInterface is used because the base class is
// already a test fixture of its own.
class WholeUpdate : public UpdateSequenceTest, public testing::WithParamInterface<SuccessCase>
{
};

// Compares the run with expectations worked out from the blocks alone: memory contents, installed
// versions, the exact list of requests and the packet numbers. The device is told the same block
// offsets and sizes as the file holds, so it can report requests that do not fit them.
TEST_P(WholeUpdate, LeavesTheDeviceHoldingEveryBlockByteForByte)
{
    const auto& c = GetParam();
    // The size the engine is expected to use: an announced 4096 becomes 1024, while 8 stays 8. All
    // packet counts and numbers below depend on it.
    const uint32_t packetSize = std::min<uint32_t>(c.announcedSize, 1024);

    std::vector<SystemFileBlock> blocks;
    size_t uniformCount = 0;
    for (size_t i = 0; i < c.blocks.size(); ++i)
    {
        // The second argument differs for each block, 7 for the first and 8 for the second, to
        // give each block its own pattern.
        auto data = patternData(c.blocks[i].second, static_cast<uint32_t>(i + 7));
        // Makes packets 0, 2, 4 and so on uniform and leaves the odd ones patterned. With 2048
        // bytes and packets of 256, packets 0 and 4 become 0xFF, 2 and 6 become 0x5A, and
        // uniformCount ends at 4. The fill writes a whole packet, so a case with uniformPackets
        // needs data that is a multiple of the packet size.
        for (size_t packet = 0; c.uniformPackets && packet * packetSize < data.size();
             packet += 2, ++uniformCount)
            std::fill_n(data.begin() + static_cast<long>(packet * packetSize), packetSize,
                        static_cast<uint8_t>(packet % 4 == 0 ? 0xFF : 0x5A));
        blocks.push_back(testBlock(data, c.blocks[i].first, static_cast<uint8_t>(i + 1)));
    }
    const auto file = writeSystemFile(blocks);

    behave(
        [&](DeviceBehaviour& b)
        {
            b.protocolCode = c.protocol;
            b.packetSize = c.announcedSize;
            b.acceptsFillPackets = c.acceptsFill;
            for (const auto& block : blocks)
            {
                b.blockOffsets[block.blockCode] = block.blockOffset;
                b.blockSizes[block.blockCode] = block.getHeaderDataSize();
            }
        });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;
    EXPECT_EQ(outcome.lastMessage(), successText);
    // The bar must end at the full file size, headers included, even for a block without data.
    EXPECT_EQ(outcome.lastProgress(), static_cast<int>(file.getSize()));
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");

    std::vector<DeviceStep> expectedSteps;
    std::vector<int64_t> expectedNumbers;
    for (const auto& block : blocks)
    {
        SCOPED_TRACE(testing::Message() << "block " << int(block.blockCode));
        EXPECT_EQ(device->readMemory(block.blockOffset, block.getHeaderDataSize()), block.data);
        // A block without data is still expected to be asked about and started, but no installed
        // version is required of it.
        if (!block.data.empty())
        {
            EXPECT_EQ(device->getInstalledVersion(block.blockCode), (SoftwareVersion{1, 2}));
        }

        expectedSteps.insert(expectedSteps.end(),
                             {DeviceStep::identity, DeviceStep::version, DeviceStep::start});
        for (uint32_t n = 0; n < block.getHeaderDataSize() / packetSize; ++n)
        {
            expectedSteps.push_back(DeviceStep::data);
            // Packet numbers count from the start of the device's memory, not from the start of
            // the block. A block at 2048 with 3072 bytes and packets of 1024 is sent as numbers 2,
            // 3 and 4.
            expectedNumbers.push_back(block.blockOffset / packetSize + n);
        }
    }
    // Only after the last block: the device asked again, as the start-up
    // check asks it, then each block's version.
    expectedSteps.push_back(DeviceStep::identity);
    expectedSteps.insert(expectedSteps.end(), blocks.size(), DeviceStep::version);
    EXPECT_EQ(stepsAskedOnce(), expectedSteps);

    std::vector<int64_t> numbers;
    size_t fillPackets = 0;
    for (const auto& message : device->getReceived(DeviceStep::data))
    {
        numbers.push_back(message.packetNumber);
        fillPackets += codeOf(message) == fillPacketCode ? 1 : 0;
    }
    EXPECT_EQ(numbers, expectedNumbers);
    // Uniform data alone must not lead to fill packets. With the same four uniform packets, the
    // device that accepts them gets 4 and the other gets 0.
    EXPECT_EQ(fillPackets, c.acceptsFill ? uniformCount : 0u);

    // Under protocol 1 the start request names the packet size after the cap.
    for (const auto& start : device->getReceived(DeviceStep::start))
    {
        if (c.protocol == 1)
        {
            // Stops the test on a message of another length, because the next line reads from byte
            // 19 on and would run past the end of a short one.
            ASSERT_EQ(start.bytes.size(), 24u);
            EXPECT_EQ(decodeValue28(start.bytes.data() + 19), packetSize);
        }
    }
}

// The last argument names each test after its case. GoogleTest needs these names to be unique and
// made of letters, digits and underscores, so a new case must not have spaces or hyphens in its
// name.
INSTANTIATE_TEST_SUITE_P(
    Engine, WholeUpdate,
    testing::Values(SuccessCase{"Protocol0OneBlock", 0, 256, {{0, 1024}}},
                    SuccessCase{"Protocol1OneBlock", 1, 256, {{0, 1024}}},
                    SuccessCase{"PacketSize8", 0, 8, {{0, 64}}},
                    SuccessCase{"PacketSize1024", 1, 1024, {{0, 4096}}},
                    SuccessCase{"PacketSize4096CappedTo1024", 1, 4096, {{0, 8192}}},
                    SuccessCase{"BlockAtAnOffset", 0, 1024, {{2048, 3072}}},
                    SuccessCase{"SeveralBlocks", 1, 512, {{0, 1024}, {4096, 512}, {8192, 2048}}},
                    SuccessCase{"BlockWithNoData", 0, 256, {{0, 512}, {1024, 0}}},
                    SuccessCase{"FillPacketsWhenAllowed", 0, 256, {{0, 2048}}, true, true},
                    SuccessCase{"NoFillPacketsWithoutTheFlag", 1, 256, {{0, 2048}}, false, true}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.name); });

// What the user sees ----------------------------------------------------------

TEST_F(UpdateSequenceTest, SuccessShowsEachPacketAsMessageAndMainText)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    // Version 1.01 is older than the file's 1.02, so the version check lets the block through.
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 1}; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    // Each acknowledged packet shows the message, then the main text, then the progress. The
    // header is counted with the first packet: 256 + 256 gives 512 at 50%, and the second packet
    // reaches 768.
    EXPECT_THAT(outcome.events,
                ElementsAre(messageEvent(""), rangeEvent(768), progressEvent(0), mainEvent("Now Updating..."),
                            messageEvent("Waiting..."), messageEvent("Now Updating...(50%)"),
                            mainEvent("Now Updating...(50%)"), progressEvent(512),
                            messageEvent("Now Updating...(100%)"), mainEvent("Now Updating...(100%)"),
                            progressEvent(768), messageEvent(successText)));
}

TEST_F(UpdateSequenceTest, AnInstalledBlockIsSkippedAndTheNextIsInstalled)
{
    const auto first = patternData(256, 1);
    const auto second = patternData(256, 2);
    const auto file = writeSystemFile({testBlock(first, 0, 1), testBlock(second, 1024, 2)});
    behave(
        [](DeviceBehaviour& b)
        {
            b.installedVersions[1] = {1, 2};
            b.installedVersions[2] = {1, 1};
        });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    // A block passed by moves the bar by its whole share at once, 256 of header and 256 of data,
    // to 512. The percentage belongs to the block and not to the file, so the only packet of the
    // second block shows 100%.
    EXPECT_THAT(outcome.events,
                ElementsAre(messageEvent(""), rangeEvent(1024), progressEvent(0),
                            messageEvent("This version is already installed."), progressEvent(512),
                            mainEvent("Now Updating..."), messageEvent("Waiting..."),
                            messageEvent("Now Updating...(100%)"), mainEvent("Now Updating...(100%)"),
                            progressEvent(1024), messageEvent(successText)));
    // The block passed by is asked again too: it must still be at the file's version.
    EXPECT_THAT(stepsAskedOnce(),
                ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::identity,
                            DeviceStep::version, DeviceStep::start, DeviceStep::data, DeviceStep::identity,
                            DeviceStep::version, DeviceStep::version));
    // The skipped block's memory must still read 0xFF, which shows that no packet was written
    // there.
    EXPECT_EQ(device->readMemory(0, 256), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(device->readMemory(1024, 256), second);
}

// Once a block has been started in the run, finding the last one already installed still ends in
// success. When nothing was started, the same finding gives UpdateResult::stopped, as the case
// LastBlockAlreadyInstalled expects.
TEST_F(UpdateSequenceTest, AnInstalledLastBlockAfterAStartedOneEndsInSuccess)
{
    const auto file =
        writeSystemFile({testBlock(patternData(256, 1), 0, 1), testBlock(patternData(256, 2), 1024, 2)});
    behave([](DeviceBehaviour& b) { b.installedVersions[2] = {1, 2}; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    EXPECT_EQ(outcome.lastMessage(), successText);
    EXPECT_EQ(outcome.lastProgress(), 1024);
    EXPECT_EQ(device->getReceived(DeviceStep::start).size(), 1u);
}

// With deferred writing, half of a block's data share is for sending and half for the device's
// writing. Four packets of 256 bytes therefore move the bar by 128 each, from 256 to 384, 512 and
// 640, and the rest comes from the reports and the last acknowledgement.
TEST_F(UpdateSequenceTest, DeferredWritingShowsTransmittingThenTheDevicesWriting)
{
    const auto data = patternData(1024);
    const auto file = writeSystemFile({testBlock(data)});
    behave(
        [](DeviceBehaviour& b)
        {
            b.deferredWriting = true;
            b.blockSizes[1] = 1024;
            // The key 3 is the last of the four packets, counted from 0, and each pair is the part
            // done and the total. On top of 640, the report 1 of 4 adds 128 for 768, 2 of 4 gives
            // 896 and 4 of 4 gives 1152. The last packet's acknowledgement then adds its own 128
            // and reaches 1280.
            b.writeProgress = {{3, {{1, 4}, {2, 4}, {2, 4}, {3, 0}, {4, 4}}}};
        });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    EXPECT_THAT(outcome.events, ElementsAreArray({
                                    messageEvent(""),
                                    rangeEvent(1280),
                                    progressEvent(0),
                                    mainEvent("Now Updating..."),
                                    messageEvent("Waiting..."),
                                    mainEvent("Now Updating...(Transmitting 25%)"),
                                    progressEvent(384),
                                    mainEvent("Now Updating...(Transmitting 50%)"),
                                    progressEvent(512),
                                    mainEvent("Now Updating...(Transmitting 75%)"),
                                    progressEvent(640),
                                    // The reports of the last packet's wait: a repeat shows again but
                                    // moves nothing; a report of total 0 changes nothing at all.
                                    progressEvent(768),
                                    messageEvent("Now Updating...(Writing 25%)"),
                                    mainEvent("Now Updating...(Writing 25%)"),
                                    progressEvent(896),
                                    messageEvent("Now Updating...(Writing 50%)"),
                                    mainEvent("Now Updating...(Writing 50%)"),
                                    messageEvent("Now Updating...(Writing 50%)"),
                                    mainEvent("Now Updating...(Writing 50%)"),
                                    progressEvent(1152),
                                    messageEvent("Now Updating...(Writing 100%)"),
                                    mainEvent("Now Updating...(Writing 100%)"),
                                    mainEvent("Now Updating...(Writing 100%)"),
                                    progressEvent(1280),
                                    messageEvent(successText),
                                }));
    EXPECT_EQ(device->readMemory(0, 1024), data);
}

// Without any report the writing half is never added. The bar stops at 256 of header plus half of
// the 512 data bytes, which is 512 out of 768, and the update still counts as installed.
TEST_F(UpdateSequenceTest, DeferredWritingThatIsNeverReportedEndsAtHalfTheBlocksShare)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    behave([](DeviceBehaviour& b) { b.deferredWriting = true; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    EXPECT_EQ(outcome.lastProgress(), 256 + 256);
    EXPECT_EQ(outcome.lastMain(), "Now Updating...(Transmitting 100%)");
    EXPECT_EQ(outcome.lastMessage(), successText);
}

TEST_F(UpdateSequenceTest, WriteProgressWithoutDeferredWritingStillShowsTheWriting)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    behave([](DeviceBehaviour& b) { b.writeProgress = {{0, {{1, 2}}}}; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    // The report of 1 of 2 adds half of the writing half, 128, and shows 384. The acknowledgement
    // of the same packet then lands on 512, the position it has without any report, so the
    // reported part is not counted twice. The texts also return to the plain percentage.
    EXPECT_THAT(outcome.events,
                ElementsAre(messageEvent(""), rangeEvent(768), progressEvent(0), mainEvent("Now Updating..."),
                            messageEvent("Waiting..."), progressEvent(256 + 128),
                            messageEvent("Now Updating...(Writing 50%)"),
                            mainEvent("Now Updating...(Writing 50%)"), messageEvent("Now Updating...(50%)"),
                            mainEvent("Now Updating...(50%)"), progressEvent(512),
                            messageEvent("Now Updating...(100%)"), mainEvent("Now Updating...(100%)"),
                            progressEvent(768), messageEvent(successText)));
}

// A refused packet is not sent again: the device sees two data requests and nothing after them.
// The error goes to the message text, while the main text repeats the last step reached, 25% for
// one of four packets, and the bar stays at 512.
TEST_F(UpdateSequenceTest, AStopShowsTheFailureAndTheLastStepLine)
{
    const auto file = writeSystemFile({testBlock(patternData(1024))});
    behave([](DeviceBehaviour& b) { b.faults = {{DeviceStep::data, 1, -1, FaultKind::status, 6, {}}}; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_THAT(outcome.events,
                ElementsAre(messageEvent(""), rangeEvent(1280), progressEvent(0),
                            mainEvent("Now Updating..."), messageEvent("Waiting..."),
                            messageEvent("Now Updating...(25%)"), mainEvent("Now Updating...(25%)"),
                            progressEvent(512), messageEvent("Rx Status Error : Checksum Error"),
                            mainEvent("Now Updating...(25%)")));
    EXPECT_THAT(receivedSteps(), ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::start,
                                             DeviceStep::data, DeviceStep::data));
}

// The same refusal as at the second packet, but here no packet of the run has been acknowledged
// yet. It gets its own result, and its message replaces the checksum error. This holds for an
// answer that reports or amounts to an error; a missing answer at the first packet is still a
// timeout with UpdateResult::stopped.
TEST_F(UpdateSequenceTest, AStopAtTheRunsFirstPacketCountsAsAlreadyFinished)
{
    const auto file = writeSystemFile({testBlock(patternData(1024))});
    behave([](DeviceBehaviour& b) { b.faults = {{DeviceStep::data, 0, -1, FaultKind::status, 6, {}}}; });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::stoppedAtFirstPacket);
    EXPECT_EQ(outcome.lastMessage(), "The update already finished.");
    EXPECT_EQ(outcome.lastMain(), "Target Version : 0.00");
    EXPECT_THAT(receivedSteps(),
                ElementsAre(DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data));
}

TEST_F(UpdateSequenceTest, AStopAtALaterBlocksFirstPacketIsNotTheRunsFirstPacket)
{
    // Block 1 is installed, block 2 skipped as installed, block 3 fails at its
    // first packet: packets of this run were acknowledged already.
    const auto file =
        writeSystemFile({testBlock(patternData(256, 1), 0, 1), testBlock(patternData(256, 2), 1024, 2),
                         testBlock(patternData(256, 3), 2048, 3)});
    behave(
        [](DeviceBehaviour& b)
        {
            b.installedVersions[2] = {1, 2};
            // The index counts data requests over the whole run. Block 1 sends packet 0, block 2
            // sends none, so index 1 is the first packet of block 3.
            b.faults = {{DeviceStep::data, 1, -1, FaultKind::status, 6, {}}};
        });

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage(), "Rx Status Error : Checksum Error");
}

// Failures --------------------------------------------------------------------

struct FailureCase
{
    const char* name;
    // May be null when the fault lies in the file alone; the test then leaves the device as it is.
    std::function<void(DeviceBehaviour&)> device;
    // A function rather than the bytes themselves, so the file is built when its case runs and not
    // when the table is set up.
    std::function<std::vector<uint8_t>()> file;
    std::string message;
    UpdateResult result;
    // The complete list of requests, in order, so one request too many fails the case just as a
    // missing one does.
    std::vector<DeviceStep> received;
    bool skipVersion = false;
    /** A wait that runs out: the run lasts at least this long. */
    uint32_t timeLimitMs = 0;
};

std::ostream& operator<<(std::ostream& stream, const FailureCase& c)
{
    return stream << c.name;
}

class UpdateFailure : public UpdateSequenceTest, public testing::WithParamInterface<FailureCase>
{
};

namespace
{
std::vector<uint8_t> oneBlock(uint32_t size = 1024, uint32_t offset = 0)
{
    return systemFileBytes({testBlock(patternData(size), offset)});
}

// Builds a device change that adds one fault to those already set. The index says which request of
// that step is hit, counted from 0, so 1 with DeviceStep::data means the second packet. The values
// are captured by copy because the function runs long after this call has returned.
std::function<void(DeviceBehaviour&)> fault(DeviceStep step, FaultKind kind, int value = -1, int index = 0,
                                            std::string text = {})
{
    return [=](DeviceBehaviour& b) { b.faults.push_back({step, index, -1, kind, value, text}); };
}

std::function<void(DeviceBehaviour&)> protocol(uint8_t code, uint32_t packetSize = 256)
{
    return [=](DeviceBehaviour& b)
    {
        b.protocolCode = code;
        b.packetSize = packetSize;
    };
}

// Each list is the start of the normal request order, so a case tells how far the run got by the
// list it names. A run that goes another way, such as one with the version check skipped, spells
// out its own.
const std::vector<DeviceStep> none{};
const std::vector<DeviceStep> identityOnly{DeviceStep::identity};
const std::vector<DeviceStep> toVersion{DeviceStep::identity, DeviceStep::version};
const std::vector<DeviceStep> toStart{DeviceStep::identity, DeviceStep::version, DeviceStep::start};
const std::vector<DeviceStep> toFirstPacket{DeviceStep::identity, DeviceStep::version, DeviceStep::start,
                                            DeviceStep::data};
const std::vector<DeviceStep> toSecondPacket{DeviceStep::identity, DeviceStep::version, DeviceStep::start,
                                             DeviceStep::data, DeviceStep::data};
} // namespace

// Runs one failing update and checks its last message, its result and the requests sent. Cases
// with a time limit also check that the wait neither ended early nor went on for long.
TEST_P(UpdateFailure, StopsWithItsMessageAndResultAndSendsNothingMore)
{
    const auto& c = GetParam();
    if (c.device)
        behave(c.device);

    // The counter is unsigned, so the difference stays right even if it wraps to 0 during the run.
    // Writing the test file falls inside the measured time, which the wide upper bound leaves room
    // for.
    const uint32_t start = juce::Time::getMillisecondCounter();
    const auto outcome = runRecorded(writeTestFile(c.file()), c.skipVersion);
    const uint32_t elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.lastMessage(), c.message);
    if (c.timeLimitMs > 0)
    {
        EXPECT_GE(elapsed, c.timeLimitMs);
        EXPECT_LT(elapsed, c.timeLimitMs + 3000) << "the wait ends at its limit";
    }

    // Give a late device answer time to arrive: it must not lead to more requests.
    juce::Thread::sleep(50);
    EXPECT_EQ(receivedSteps(), c.received);
}

// The cases roughly follow an update's course: file, identity, version, start, packets. An
// unanswered identity request has its own text, "Time out. Retry update.", while later waits end
// in "Timeout...". Size and offset are each checked against the packet size: 3000 leaves 952 over
// 1024, and an offset of 512 is no multiple of it either. A case for a wait that runs out should
// also give its limit, or its duration goes unchecked.
INSTANTIATE_TEST_SUITE_P(
    Engine, UpdateFailure,
    testing::Values(
        FailureCase{"WrongMagic", nullptr,
                    []
                    {
                        auto block = testBlock(patternData(256));
                        block.magic = "ZARN SYSTEM FILe";
                        return systemFileBytes({block});
                    },
                    "Error - Illegal header string.", UpdateResult::stopped, none},
        FailureCase{"EmptyFile", nullptr, [] { return std::vector<uint8_t>{}; },
                    "Error - Header length is too short.", UpdateResult::stopped, none},
        FailureCase{"LaterHeaderCut",
                    nullptr,
                    []
                    {
                        auto bytes = oneBlock(256);
                        // Adds 100 bytes after a complete block, fewer than the 256 of a header.
                        // The first block is installed in full before the second header is read,
                        // so the device has had a start and one data packet when the run stops.
                        bytes.resize(bytes.size() + 100, 0);
                        return bytes;
                    },
                    "Error - Header length is too short.",
                    UpdateResult::stopped,
                    {DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data}},
        FailureCase{"NoIdentityReply", fault(DeviceStep::identity, FaultKind::noAnswer),
                    [] { return oneBlock(); }, "Time out. Retry update.", UpdateResult::stopped, identityOnly,
                    false, updateIdentityLimitMs},
        FailureCase{"IdentityReplyAfter500ms", fault(DeviceStep::identity, FaultKind::delayMs, 500),
                    [] { return oneBlock(); }, "Time out. Retry update.", UpdateResult::stopped,
                    identityOnly},
        FailureCase{"IdentityFromAnotherMaker", fault(DeviceStep::identity, FaultKind::wrongManufacturer),
                    [] { return oneBlock(); }, "Rx Msg Error(1:Not ZARN ID)", UpdateResult::stopped,
                    identityOnly},
        FailureCase{"IdentityWithoutItsFlags", fault(DeviceStep::identity, FaultKind::shortReply, 3),
                    [] { return oneBlock(); }, "Rx Msg Error(Msg Code Error)", UpdateResult::stopped,
                    identityOnly},
        FailureCase{"IdentityTooShortForItsPacketSize",
                    [](DeviceBehaviour& b)
                    {
                        b.protocolCode = 1;
                        // Cuts the reply as in the case before, but from a device with protocol
                        // code 1, and expects the same error.
                        b.faults = {{DeviceStep::identity, 0, -1, FaultKind::shortReply, 3, {}}};
                    },
                    [] { return oneBlock(); }, "Rx Msg Error(Msg Code Error)", UpdateResult::stopped,
                    identityOnly},
        FailureCase{"ProtocolCode2", protocol(2), [] { return oneBlock(); },
                    "Protocol code error(need newer tool).", UpdateResult::stopped, identityOnly},
        FailureCase{"SizeNotAMultiple", protocol(0, 1024), [] { return oneBlock(3000); },
                    "Error - Packet size is not correct.", UpdateResult::stopped, identityOnly},
        FailureCase{"OffsetNotAMultiple", protocol(0, 1024), [] { return oneBlock(1024, 512); },
                    "Error - Packet size is not correct.", UpdateResult::stopped, identityOnly},
        FailureCase{"PacketSizeZero", protocol(1, 0), [] { return oneBlock(); },
                    "Error - Packet size is not correct.", UpdateResult::stopped, identityOnly},
        FailureCase{"NoVersionReply", fault(DeviceStep::version, FaultKind::noAnswer),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toVersion, false,
                    updateVersionLimitMs},
        FailureCase{"VersionReplyAfter500ms", fault(DeviceStep::version, FaultKind::delayMs, 500),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toVersion},
        FailureCase{"VersionReplyWithoutItsTwoBytes", fault(DeviceStep::version, FaultKind::shortReply, 1),
                    [] { return oneBlock(); }, "Rx Msg Error(Msg Code Error)", UpdateResult::stopped,
                    toVersion},
        FailureCase{"VersionReplyOfAnotherProduct", fault(DeviceStep::version, FaultKind::wrongProductId),
                    [] { return oneBlock(); }, "Rx Msg Error(Product ID Error)", UpdateResult::stopped,
                    toVersion},
        FailureCase{"LastBlockAlreadyInstalled",
                    [](DeviceBehaviour& b) {
                        // The only block is already at the file's version 1.02, so the run ends
                        // after the version request without having started anything.
                        b.installedVersions[1] = {1, 2};
                    },
                    [] { return oneBlock(); }, "This version is already installed.", UpdateResult::stopped,
                    toVersion},
        FailureCase{"NoStartAcknowledgement", fault(DeviceStep::start, FaultKind::noAnswer),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toStart, false,
                    startLimitMs},
        FailureCase{"StartRefused", fault(DeviceStep::start, FaultKind::status, 11),
                    [] { return oneBlock(); }, "Rx Status Error : Version Error", UpdateResult::stopped,
                    toStart},
        FailureCase{"NoAcknowledgementOfTheFirstPacket", fault(DeviceStep::data, FaultKind::noAnswer),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toFirstPacket, false,
                    acknowledgementLimitMs},
        FailureCase{"CutAcknowledgementOfTheFirstPacket", fault(DeviceStep::data, FaultKind::cutReply, 6),
                    [] { return oneBlock(); }, "The update already finished.",
                    UpdateResult::stoppedAtFirstPacket, toFirstPacket},
        FailureCase{"DevicePortsVanishAtTheFirstPacket", fault(DeviceStep::data, FaultKind::portsVanish),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toFirstPacket, false,
                    acknowledgementLimitMs},
        FailureCase{"NoAcknowledgementOfTheSecondPacket", fault(DeviceStep::data, FaultKind::noAnswer, -1, 1),
                    [] { return oneBlock(); }, "Timeout...", UpdateResult::stopped, toSecondPacket, false,
                    acknowledgementLimitMs},
        FailureCase{"ExtendedStatusOnTheSecondPacket",
                    fault(DeviceStep::data, FaultKind::status, 0x45, 1, "ERR"), [] { return oneBlock(); },
                    "Rx Status Error(Exp) : 0x45ERR", UpdateResult::stopped, toSecondPacket},
        FailureCase{"CutAcknowledgementOfTheSecondPacket", fault(DeviceStep::data, FaultKind::cutReply, 6, 1),
                    [] { return oneBlock(); }, "Rx Msg Error(Msg Code Error)", UpdateResult::stopped,
                    toSecondPacket},
        FailureCase{"SkippedVersionCheckStillStops",
                    fault(DeviceStep::start, FaultKind::status, 4),
                    [] { return oneBlock(); },
                    "Rx Status Error : Block Code Error",
                    UpdateResult::stopped,
                    {DeviceStep::identity, DeviceStep::start},
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateSequenceTest, AFileThatCannotBeOpenedSendsNothing)
{
    const auto outcome = runRecorded(juce::File("/nonexistent/folder/system.nlb"));

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    // No range or progress event comes, so the bar is left untouched when the file cannot be
    // opened.
    EXPECT_THAT(outcome.events, ElementsAre(messageEvent(""), messageEvent("File Open Error")));
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(UpdateSequenceTest, AFailedSendStopsWithTheTextsItHadSoFar)
{
    const auto file = writeSystemFile({testBlock(patternData(256))});
    // With the ports closed the first request cannot be sent. The file has been opened and its
    // header read by then, so the range of 512 and the file's version line are still shown.
    MidiManager::getInstance()->closePorts();

    const auto outcome = runRecorded(file);

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_THAT(outcome.events, ElementsAre(messageEvent(""), rangeEvent(512), progressEvent(0),
                                            messageEvent(""), mainEvent("FILE : Type=MAIN , Version=1.02")));
    EXPECT_TRUE(device->getReceived().empty());
}

TEST_F(UpdateSequenceTest, AnIdentityReplyWithinItsLimitIsTaken)
{
    const auto file = writeSystemFile({testBlock(patternData(256))});
    behave(
        [](DeviceBehaviour& b) {
            // An answer after 150 ms is accepted, while the failure table expects one after 500 ms
            // to be too late. The two tests hold the identity limit between these values.
            b.faults = {{DeviceStep::identity, 0, -1, FaultKind::delayMs, 150, {}}};
        });

    EXPECT_EQ(runRecorded(file).result, UpdateResult::installed);
}

TEST_F(UpdateSequenceTest, AShortWriteProgressReportIsRejected)
{
    const auto file = writeSystemFile({testBlock(patternData(512))});
    // The second packet is never acknowledged; a write progress report with
    // only two of its four bytes arrives instead. Taken for a report, it would
    // leave the engine waiting for the acknowledgement until its time limit.
    behave([](DeviceBehaviour& b) { b.faults = {{DeviceStep::data, 1, -1, FaultKind::noAnswer, -1, {}}}; });
    // The report has to arrive while runUpdate blocks the test's thread, so a second thread sends
    // it.
    std::thread sender(
        [this]
        {
            // The fifth request is the second packet, after identity, version, start and the first
            // packet. If it never comes, nothing is sent and the checks on the message below fail.
            if (device->waitForReceivedCount(5, 5000))
                device->sendToTool({0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x13, 0x00, 0x01, 0xF7});
        });

    const auto outcome = runRecorded(file, false);
    // The thread must be joined before its object goes out of scope, or the program would be
    // terminated.
    sender.join();

    EXPECT_EQ(outcome.result, UpdateResult::stopped);
    EXPECT_EQ(outcome.lastMessage(), "Rx Msg Error(Msg Code Error)");
    EXPECT_EQ(outcome.lastProgress(), 512);
}

TEST_F(UpdateSequenceTest, TheCompletionWaitOfTheLastBlockComesBeforeTheSuccess)
{
    struct Case
    {
        uint32_t completionWaitMs;
        uint32_t atLeastMs;
        uint32_t belowMs;
    };
    // A wait of 600 ms must show in the run's duration. The value 0xFFFFFFFF must mean no wait:
    // taken as milliseconds it would last more than 49 days, yet the run has to end within 500 ms.
    for (const Case c : {Case{600, 600, 5000}, Case{0xFFFFFFFF, 0, 500}})
    {
        SCOPED_TRACE(c.completionWaitMs);
        auto block = testBlock(patternData(256));
        block.completionWaitMs = c.completionWaitMs;
        const auto file = writeSystemFile({block}, "wait.nlb");

        const uint32_t start = juce::Time::getMillisecondCounter();
        // The version check is skipped because the first pass leaves the device at 1.02. Otherwise
        // the second pass would stop with the block already installed.
        const auto outcome = runRecorded(file, true);
        const uint32_t elapsed = juce::Time::getMillisecondCounter() - start;

        EXPECT_EQ(outcome.result, UpdateResult::installed);
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LT(elapsed, c.belowMs);
    }
}

TEST_F(UpdateSequenceTest, WaitingForASlowDeviceUsesAlmostNoProcessorTime)
{
    const auto file = writeSystemFile({testBlock(patternData(256))});
    behave([](DeviceBehaviour& b) { b.faults = {{DeviceStep::start, 0, -1, FaultKind::delayMs, 1000, {}}}; });

    // Both clocks are read around the same run, so the processor time can be set against the time
    // that passed.
    const double cpuBefore = processCpuSeconds();
    const uint32_t start = juce::Time::getMillisecondCounter();
    const auto outcome = runRecorded(file);
    const uint32_t elapsed = juce::Time::getMillisecondCounter() - start;
    const double cpuUsed = processCpuSeconds() - cpuBefore;

    EXPECT_EQ(outcome.result, UpdateResult::installed);
    // Shows that the delay really took place. Without it, a low processor time would prove nothing
    // about the waiting.
    EXPECT_GE(elapsed, 1000u);
    // A busy wait would spend the whole second on a core.
    EXPECT_LT(cpuUsed, 0.3) << "processor seconds over an update of " << elapsed << " ms";
}

TEST_F(UpdateSequenceTest, TraceLinesFollowTheOutputs)
{
    const auto file = writeSystemFile({testBlock(patternData(256))});

    const auto outcome = runRecorded(file, true);

    // Messages are traced as "textout: " and main texts as "PutTextMain2 ", in the order they were
    // shown, while range and progress leave no line. The device's version is confirmed before the
    // success text appears.
    EXPECT_EQ(withoutIdentityAskedAgain(outcome.trace), "textout: \n"
                                                        "PutTextMain2 (0:0): Now Updating...\n"
                                                        "textout: Waiting...\n"
                                                        "textout: Now Updating...(100%)\n"
                                                        "PutTextMain2 (0:0): Now Updating...(100%)\n"
                                                        "[Verify] MAIN: the device runs 1.02\n"
                                                        "textout: " +
                                                            successText + "\n");
}

// Checks the pauses by matching two logs of the device, the requests it received and the messages
// it sent, by their times. The pause counts from the answer, so a slow answer must not use it up.
TEST_F(UpdateSequenceTest, EachRequestAfterAnAcknowledgementWaitsItsPauseFromTheAnswer)
{
    // Two blocks of eight packets: two starts and sixteen data acknowledgements.
    const auto file =
        writeSystemFile({testBlock(patternData(8 * 256)), testBlock(patternData(8 * 256), 8 * 256)});
    const auto outcome = runRecorded(file, true);
    // Ends the test here on a failed run, since the log would then lack packets and the count at
    // the end would only repeat the failure.
    ASSERT_EQ(outcome.result, UpdateResult::installed) << outcome.trace;

    const auto received = device->getReceived();
    const auto sent = device->getSent();
    int pausesChecked = 0;
    for (size_t i = 1; i < received.size(); ++i)
    {
        const auto& previous = received[i - 1];
        // Keeps only data requests that follow a start or another data request. The identity,
        // version and start requests between blocks and after the last one are left out.
        if (received[i].step != DeviceStep::data ||
            (previous.step != DeviceStep::start && previous.step != DeviceStep::data))
            continue;

        // The answer to the previous request: the last message the device sent before this one came.
        double answeredAt = -1.0;
        // Later matches overwrite earlier ones, so the last message sent between the two requests
        // counts as the answer. If there is none, the value stays at -1 and the next check stops
        // the test.
        for (const auto& message : sent)
            if (message.timeMs > previous.timeMs && message.timeMs < received[i].timeMs)
                answeredAt = message.timeMs;
        ASSERT_GE(answeredAt, 0.0) << "request " << i;

        // After a start the engine must leave 20 ms, after a packet 2 ms. If a start is answered
        // at 100 ms, the first packet may not arrive before 120 ms.
        const double pauseMs = previous.step == DeviceStep::start ? 20.0 : 2.0;
        EXPECT_GE(received[i].timeMs - answeredAt, pauseMs) << "request " << i;
        ++pausesChecked;
    }
    // Two blocks give one pause after the start and seven between packets each, 2 * 8 = 16. The
    // count keeps the test from passing when the loop has skipped pairs it should have checked.
    EXPECT_EQ(pausesChecked, 16) << "every packet after the first of each block, and each block's first";
}
