// The start-up check while the emulated device sends traffic of its own: the
// identity answer still has only 10 ms, and nothing but the answer counts.

#include "DeviceAnswers.h"
#include "EmulatedDeviceTest.h"
#include "TestSystemFile.h"

#include "engine/DeviceCheck.h"

#include <functional>

namespace
{
class TrafficDuringTheCheck : public EmulatedDeviceTest
{
protected:
    void SetUp() override
    {
        EmulatedDeviceTest::SetUp();
        auto block = testBlock(patternData(256));
        block.versionMajor = 1;
        block.versionMinor = 5;
        folder = writeSystemFile({block}, "check.nlb").getParentDirectory();
    }

    static DeviceBehaviour olderDevice()
    {
        DeviceBehaviour behaviour;
        behaviour.installedVersions[1] = {1, 4};
        return behaviour;
    }

    DeviceCheckOutcome check(std::string& trace)
    {
        outputs.takeTrace();
        const auto outcome = runDeviceCheck(folder, outputs);
        trace = outputs.takeTrace();
        return outcome;
    }

    void expectVersionsRead(const DeviceCheckOutcome& outcome, const std::string& trace) const
    {
        EXPECT_EQ(outcome.verdict, CheckVerdict::updateOffered)
            << getCheckVerdictText(outcome.verdict) << "\n"
            << trace;
        EXPECT_TRUE(outcome.deviceVersion.known);
        EXPECT_EQ(outcome.deviceVersion.major, 1);
        EXPECT_EQ(outcome.deviceVersion.minor, 4);
        EXPECT_EQ(outcome.fileMajor, 1);
        EXPECT_EQ(outcome.fileMinor, 5);
    }

    juce::File folder;
};

struct CheckCase
{
    const char* name;
    std::function<void(DeviceBehaviour&)> knob;
    std::function<void(const std::string& trace)> expectTrace;
};

std::ostream& operator<<(std::ostream& stream, const CheckCase& c)
{
    return stream << c.name;
}

class KnobDuringTheCheck : public TrafficDuringTheCheck, public testing::WithParamInterface<CheckCase>
{
};

const CheckCase checkCases[] = {
    {"ClockAndActiveSensingRunning",
     [](DeviceBehaviour& b)
     {
         b.timingClockIntervalMs = 1.0;
         b.activeSensing = true;
         // Both answers take a while: clocks come during the 10 ms the
         // identity answer has, and a beat of sensing during the version's wait.
         b.replyDelayMs = 5;
         b.faults = {{DeviceStep::version, 0, -1, FaultKind::delayMs, 320, {}}};
     },
     [](const std::string& trace)
     {
         EXPECT_GE(countTraceLines(trace, "[Receive] PASSED 1 bytes: F8"), 2);
         EXPECT_GE(countTraceLines(trace, "[Receive] PASSED 1 bytes: FE"), 1);
     }},
    {"ClockAndSensingInsideBothAnswers",
     [](DeviceBehaviour& b)
     {
         for (auto step : {DeviceStep::identity, DeviceStep::version})
             for (int byte : {0xF8, 0xFE})
                 b.faults.push_back({step, 0, -1, FaultKind::realTimeInside, byte, {}});
     },
     [](const std::string& trace)
     {
         EXPECT_EQ(countTraceLines(trace, "[Receive] PASSED 1 bytes: F8"), 2);
         EXPECT_EQ(countTraceLines(trace, "[Receive] PASSED 1 bytes: FE"), 2);
     }},
    {"ANoteBeforeTheIdentityAnswer",
     [](DeviceBehaviour& b)
     {
         b.channelMessage = {0x90, 0x3C, 0x64};
         b.faults = {{DeviceStep::identity, 0, -1, FaultKind::messageBefore, -1, {}}};
     },
     [](const std::string& trace)
     {
         EXPECT_EQ(countTraceLines(trace, "[Receive] PASSED 3 bytes: 90 3C 64"), 1);
         EXPECT_EQ(countTraceLines(trace, "[Receive] PASSED"), 1);
     }},
};
} // namespace

TEST_P(KnobDuringTheCheck, ReadsBothVersions)
{
    const auto& c = GetParam();
    auto behaviour = olderDevice();
    c.knob(behaviour);
    device->setBehaviour(behaviour);

    std::string trace;
    const auto outcome = check(trace);

    expectVersionsRead(outcome, trace);
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), 0) << trace;
    c.expectTrace(trace);
    const auto received = device->getReceived();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].step, DeviceStep::identity);
    EXPECT_EQ(received[1].step, DeviceStep::version);
    expectEachRequestAnsweredByItsOwnReply(*device);
}

INSTANTIATE_TEST_SUITE_P(Traffic, KnobDuringTheCheck, testing::ValuesIn(checkCases),
                         [](const testing::TestParamInfo<CheckCase>& info)
                         { return std::string(info.param.name); });

TEST_F(TrafficDuringTheCheck, AnIdentityAnswerAfterItsTenMillisecondsIsE05AndAnswersNoLaterRequest)
{
    auto behaviour = olderDevice();
    behaviour.faults = {{DeviceStep::identity, 0, -1, FaultKind::lateReply, 30, {}}};
    device->setBehaviour(behaviour);

    std::string trace;
    const auto late = check(trace);

    EXPECT_EQ(late.verdict, CheckVerdict::identityFailed);
    EXPECT_STREQ(getCheckVerdictText(late.verdict), "Communication Error (E05)");
    EXPECT_FALSE(late.deviceVersion.known);
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), 1) << trace;
    ASSERT_TRUE(device->waitUntilIdle());
    ASSERT_EQ(device->getReceived().size(), 1u) << "no version request after E05";
    ASSERT_EQ(answersOf(*device).size(), 1u) << "the late answer went out";

    // Had the late answer stayed queued, it would pass for the answer to the
    // next identity request, and the device's own answer to that would then
    // meet the version request.
    const auto again = check(trace);

    expectVersionsRead(again, trace);
    EXPECT_EQ(countTraceLines(trace, "[Receive] STALE 12 bytes: F0 7D 23 10 20 30 01 00"), 1) << trace;
    const auto received = device->getReceived();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].step, DeviceStep::identity);
    EXPECT_EQ(received[2].step, DeviceStep::version);
    expectEachRequestAnsweredByItsOwnReply(*device);
}
