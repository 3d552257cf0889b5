// Whole updates while the emulated device sends what a running instrument
// sends besides its answers: timing clock, active sensing, real-time bytes
// inside its replies, notes and controllers, replies twice or too late. Each
// run must install every block byte for byte, each request answered by its
// own reply.

#include "DeviceAnswers.h"
#include "EmulatedDeviceTest.h"
#include "TestSystemFile.h"

#include "engine/UpdateSequence.h"

#include <functional>

namespace
{
const std::string successText = "The update has been completed successfully!";

/** Identity, version and start for each of the three blocks, and one request per packet. */
constexpr int requestsOfTheRun = 3 * 3 + 4 + 2 + 3;

/** The device's steady answer delay: long enough that an engine one answer
    behind would send its next request before the device had answered. */
constexpr int replyDelayMs = 2;

struct RunRecord
{
    UpdateResult result = UpdateResult::stopped;
    std::string trace;
    std::string lastMessage;
};

class TrafficDuringAnUpdate : public EmulatedDeviceTest
{
protected:
    /** Three blocks at their own offsets, of 4, 2 and 3 packets. */
    void SetUp() override
    {
        EmulatedDeviceTest::SetUp();
        blocks = {testBlock(patternData(1024, 1), 0, 1), testBlock(patternData(512, 2), 4096, 2),
                  testBlock(patternData(768, 3), 8192, 3)};
        file = writeSystemFile(blocks);
    }

    DeviceBehaviour deviceForTheFile() const
    {
        DeviceBehaviour behaviour;
        behaviour.replyDelayMs = replyDelayMs;
        for (const auto& block : blocks)
        {
            behaviour.blockOffsets[block.blockCode] = block.blockOffset;
            behaviour.blockSizes[block.blockCode] = block.getHeaderDataSize();
        }
        return behaviour;
    }

    RunRecord run()
    {
        outputs.takeTrace();
        outputs.takeEvents();
        RunRecord record;
        // The update's own traffic: the device is not asked again after it
        // (that exchange, under traffic too, is the window's test and the
        // verification's own).
        UpdateOptions options;
        options.verify = false;
        record.result = runUpdate(file, outputs, options);
        record.trace = outputs.takeTrace();
        for (const auto& event : outputs.takeEvents())
            if (event.kind == OutputEvent::messageText)
                record.lastMessage = event.text;
        return record;
    }

    void expectDeviceHoldsTheFile() const
    {
        for (const auto& block : blocks)
        {
            SCOPED_TRACE(testing::Message() << "block " << int(block.blockCode));
            EXPECT_EQ(device->readMemory(block.blockOffset, block.getHeaderDataSize()), block.data);
            EXPECT_EQ(device->getInstalledVersion(block.blockCode), (SoftwareVersion{1, 2}));
        }
    }

    std::vector<SystemFileBlock> blocks;
    juce::File file;
};

Fault atEvery(DeviceStep step, FaultKind kind, int value = -1)
{
    return {step, -1, -1, kind, value, {}};
}

std::vector<Fault> atEveryStep(FaultKind kind, int value = -1)
{
    std::vector<Fault> faults;
    for (auto step : {DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data})
        faults.push_back(atEvery(step, kind, value));
    return faults;
}

/** The lines a run leaves of every one-byte message the device sent before
    its last answer: each was passed by during a wait or dropped before a
    request, none lost and none taken for an answer. */
void expectEveryByteTraced(const std::string& trace, const EmulatedDevice& device, uint8_t byte,
                           const std::string& hex)
{
    const auto answers = answersOf(device);
    ASSERT_FALSE(answers.empty());
    const int sent = countSentBefore(device, byte, answers.back().timeMs);
    EXPECT_EQ(countTraceLines(trace, "[Receive] PASSED 1 bytes: " + hex) +
                  countTraceLines(trace, "[Receive] STALE 1 bytes: " + hex),
              sent);
}

struct KnobCase
{
    const char* name;
    std::function<void(DeviceBehaviour&)> knob;
    /** What the trace must show of the traffic. */
    std::function<void(const RunRecord&, const EmulatedDevice&)> expectTrace;
};

std::ostream& operator<<(std::ostream& stream, const KnobCase& c)
{
    return stream << c.name;
}

class KnobDuringAnUpdate : public TrafficDuringAnUpdate, public testing::WithParamInterface<KnobCase>
{
};

const KnobCase knobCases[] = {
    {"TimingClockEveryMillisecond", [](DeviceBehaviour& b) { b.timingClockIntervalMs = 1.0; },
     [](const RunRecord& run, const EmulatedDevice& device)
     {
         EXPECT_GT(countTraceLines(run.trace, "[Receive] PASSED 1 bytes: F8"), 0);
         expectEveryByteTraced(run.trace, device, 0xF8, "F8");
     }},
    {"TimingClockAt120BeatsAMinute",
     [](DeviceBehaviour& b)
     {
         b.timingClockIntervalMs = 60000.0 / 120 / 24;
         // A slow packet keeps the run going over several beats.
         b.faults = {{DeviceStep::data, 3, -1, FaultKind::delayMs, 100, {}}};
     },
     [](const RunRecord& run, const EmulatedDevice& device)
     {
         EXPECT_GE(countTraceLines(run.trace, "[Receive] PASSED 1 bytes: F8"), 3);
         expectEveryByteTraced(run.trace, device, 0xF8, "F8");
     }},
    {"ActiveSensing",
     [](DeviceBehaviour& b)
     {
         b.activeSensing = true;
         // The second packet's answer comes after two beats of sensing.
         b.faults = {{DeviceStep::data, 1, -1, FaultKind::delayMs, 650, {}}};
     },
     [](const RunRecord& run, const EmulatedDevice& device)
     {
         EXPECT_GE(countTraceLines(run.trace, "[Receive] PASSED 1 bytes: FE"), 2);
         expectEveryByteTraced(run.trace, device, 0xFE, "FE");
     }},
    {"ClockAndSensingInsideEveryReply",
     [](DeviceBehaviour& b)
     {
         b.faults = atEveryStep(FaultKind::realTimeInside, 0xF8);
         const auto sensing = atEveryStep(FaultKind::realTimeInside, 0xFE);
         b.faults.insert(b.faults.end(), sensing.begin(), sensing.end());
     },
     [](const RunRecord& run, const EmulatedDevice&)
     {
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] PASSED 1 bytes: F8"), requestsOfTheRun);
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] PASSED 1 bytes: FE"), requestsOfTheRun);
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] STALE"), 0);
     }},
    {"ANoteBeforeEveryAnswer",
     [](DeviceBehaviour& b)
     {
         b.channelMessage = {0x90, 0x3C, 0x64};
         b.faults = atEveryStep(FaultKind::messageBefore);
     },
     [](const RunRecord& run, const EmulatedDevice&)
     { EXPECT_EQ(countTraceLines(run.trace, "[Receive] PASSED 3 bytes: 90 3C 64"), requestsOfTheRun); }},
    {"AControllerBeforeEveryAnswer",
     [](DeviceBehaviour& b) { b.faults = atEveryStep(FaultKind::messageBefore); },
     [](const RunRecord& run, const EmulatedDevice&)
     { EXPECT_EQ(countTraceLines(run.trace, "[Receive] PASSED 3 bytes: B0 07 64"), requestsOfTheRun); }},
    // The engine pauses after a start's and a packet's acknowledgement, so a
    // copy sent right after the answer is queued before the next request.
    {"EveryAcknowledgementTwice",
     [](DeviceBehaviour& b)
     {
         b.faults = {atEvery(DeviceStep::start, FaultKind::replyTwice, 0),
                     atEvery(DeviceStep::data, FaultKind::replyTwice, 0)};
     },
     [](const RunRecord& run, const EmulatedDevice& device)
     {
         const int acknowledgements = 3 + 4 + 2 + 3;
         EXPECT_EQ(answersOf(device).size(), static_cast<size_t>(requestsOfTheRun + acknowledgements));
         // Each copy is dropped by the request after it; the last one comes
         // when nothing follows.
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] STALE 9 bytes: F0 7D 23 10 20 30 05 00"),
                   acknowledgements - 1);
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] STALE"), acknowledgements - 1);
         EXPECT_EQ(countTraceLines(run.trace, "[Receive] PASSED"), 0);
     }},
};
} // namespace

TEST_P(KnobDuringAnUpdate, InstallsEveryBlockWithEachRequestAnsweredByItsOwnReply)
{
    const auto& c = GetParam();
    auto behaviour = deviceForTheFile();
    c.knob(behaviour);
    device->setBehaviour(behaviour);

    const auto record = run();

    EXPECT_EQ(record.result, UpdateResult::installed) << record.trace;
    EXPECT_EQ(record.lastMessage, successText);
    expectDeviceHoldsTheFile();
    EXPECT_EQ(device->getReceived().size(), static_cast<size_t>(requestsOfTheRun));
    expectEachRequestAnsweredByItsOwnReply(*device);
    c.expectTrace(record, *device);
}

INSTANTIATE_TEST_SUITE_P(Traffic, KnobDuringAnUpdate, testing::ValuesIn(knobCases),
                         [](const testing::TestParamInfo<KnobCase>& info)
                         { return std::string(info.param.name); });

// A reply after its limit ------------------------------------------------------

struct LateCase
{
    const char* name;
    DeviceStep step;
    int index;  // which occurrence of the step answers late
    int lateMs; // past the step's limit
    const char* stopText;
    std::string staleLine;        // what the next run drops before its first request
    size_t blocksInstalledBefore; // blocks the device holds whole once the first run stopped
};

std::ostream& operator<<(std::ostream& stream, const LateCase& c)
{
    return stream << c.name;
}

class LateReplyDuringAnUpdate : public TrafficDuringAnUpdate, public testing::WithParamInterface<LateCase>
{
};

TEST_P(LateReplyDuringAnUpdate, StopsTheRunAndIsDroppedByTheNextWhichInstalls)
{
    const auto& c = GetParam();
    auto behaviour = deviceForTheFile();
    behaviour.faults = {{c.step, c.index, -1, FaultKind::lateReply, c.lateMs, {}}};
    device->setBehaviour(behaviour);

    const auto first = run();

    EXPECT_EQ(first.result, UpdateResult::stopped);
    EXPECT_EQ(first.lastMessage, c.stopText);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(device->getInstalledVersion(blocks[i].blockCode),
                  (i < c.blocksInstalledBefore ? SoftwareVersion{1, 2} : SoftwareVersion{0, 0}))
            << "block " << i;
    const size_t requestsOfTheFirstRun = device->getReceived().size();

    // The user starts again once the late reply has come.
    ASSERT_TRUE(device->waitUntilIdle(c.lateMs + 2000));
    const auto second = run();

    EXPECT_EQ(second.result, UpdateResult::installed) << second.trace;
    EXPECT_EQ(second.lastMessage, successText);
    EXPECT_EQ(countTraceLines(second.trace, "[Receive] STALE"), 1) << second.trace;
    EXPECT_EQ(countTraceLines(second.trace, c.staleLine), 1) << second.trace;
    expectDeviceHoldsTheFile();
    const auto received = device->getReceived();
    ASSERT_GT(received.size(), requestsOfTheFirstRun);
    EXPECT_EQ(received[requestsOfTheFirstRun].step, DeviceStep::identity);
    expectEachRequestAnsweredByItsOwnReply(*device);
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, LateReplyDuringAnUpdate,
    testing::Values(
        // 300 ms for either answer of a block.
        LateCase{"IdentityOfTheSecondBlock", DeviceStep::identity, 1, 400, "Time out. Retry update.",
                 "[Receive] STALE 12 bytes: F0 7D 23 10 20 30 01 00", 1},
        LateCase{"VersionOfTheThirdBlock", DeviceStep::version, 2, 400, "Timeout...",
                 "[Receive] STALE 10 bytes: F0 7D 23 10 20 30 03 00", 2},
        // 5000 ms for a packet's acknowledgement.
        LateCase{"TheFirstPacketOfTheSecondBlock", DeviceStep::data, 4, Fault::lateReplyMs, "Timeout...",
                 "[Receive] STALE 9 bytes: F0 7D 23 10 20 30 05 00", 1}),
    [](const testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// A copy that comes after the next request -----------------------------------

struct CopyCase
{
    const char* name;
    DeviceStep step;
    const char* stopText;
    std::vector<DeviceStep> received;
};

std::ostream& operator<<(std::ostream& stream, const CopyCase& c)
{
    return stream << c.name;
}

class LateCopyDuringAnUpdate : public TrafficDuringAnUpdate, public testing::WithParamInterface<CopyCase>
{
};

// The engine asks for the version, and then starts the block, as soon as the
// answer before is in: a copy of that answer that comes after the next
// request is judged as its reply, and refused for its code. The run stops
// there with nothing written, rather than going on one answer behind.
TEST_P(LateCopyDuringAnUpdate, IsJudgedAsTheNextReplyAndStopsTheRunBeforeAnyPacket)
{
    const auto& c = GetParam();
    auto behaviour = deviceForTheFile();
    behaviour.faults = {{c.step, 0, -1, FaultKind::replyTwice, 50, {}}};
    device->setBehaviour(behaviour);

    const auto record = run();

    EXPECT_EQ(record.result, UpdateResult::stopped);
    EXPECT_EQ(record.lastMessage, c.stopText);
    EXPECT_EQ(receivedSteps(), c.received);
    EXPECT_EQ(device->getWrittenByteCount(), 0u);
    EXPECT_EQ(countTraceLines(record.trace, "[Receive] STALE"), 0) << record.trace;
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, LateCopyDuringAnUpdate,
    testing::Values(CopyCase{"OfTheIdentityAnswer",
                             DeviceStep::identity,
                             "Rx Msg Error(Msg Code Error)",
                             {DeviceStep::identity, DeviceStep::version}},
                    CopyCase{"OfTheVersionAnswer",
                             DeviceStep::version,
                             "Rx Msg Error(Msg Code Error)",
                             {DeviceStep::identity, DeviceStep::version, DeviceStep::start}}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });
