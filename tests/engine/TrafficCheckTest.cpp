// The start-up check while the emulated device sends traffic of its own or
// answers late: each identity request has only 10 ms, and nothing but an
// answer counts.

#include "DeviceAnswers.h"
#include "EmulatedDeviceTest.h"
#include "TestSystemFile.h"

#include "engine/DeviceCheck.h"

#include <algorithm>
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

// Each identity request the check makes gets 10 ms; silence asks again, up to
// three requests in all.
struct LateIdentityCase
{
    const char* name;
    /** Which identity requests are answered late, counted from 0; -1: every one. */
    std::vector<int> lateRequests;
    /** How late: this many milliseconds, or, with 0, as the device receives the
        next request (while that request waits, however late the tool sends it). */
    int lateMs;
    int identityRequests; // the check sends
    int timeouts;         // "[Receive] TIMEOUT" lines
};

std::ostream& operator<<(std::ostream& stream, const LateIdentityCase& c)
{
    return stream << c.name;
}

class LateIdentityAnswer : public TrafficDuringTheCheck, public testing::WithParamInterface<LateIdentityCase>
{
};

TEST_P(LateIdentityAnswer, IsFoundByAnotherRequestAndTheUpdateOffered)
{
    const auto& c = GetParam();
    auto behaviour = olderDevice();
    for (int index : c.lateRequests)
        behaviour.faults.push_back({DeviceStep::identity,
                                    index,
                                    -1,
                                    c.lateMs > 0 ? FaultKind::lateReply : FaultKind::answerWithTheNext,
                                    c.lateMs,
                                    {}});
    device->setBehaviour(behaviour);

    std::string trace;
    const auto outcome = check(trace);

    expectVersionsRead(outcome, trace);
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), c.timeouts) << trace;
    EXPECT_EQ(countTraceLines(trace, "[Send] IDENTITY again, request 2 of 3"), 1) << trace;
    ASSERT_TRUE(device->waitUntilIdle());
    const auto steps = receivedSteps();
    ASSERT_EQ(steps.size(), static_cast<size_t>(c.identityRequests + 1));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), DeviceStep::identity), c.identityRequests);
    EXPECT_EQ(steps.back(), DeviceStep::version);
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
}

INSTANTIATE_TEST_SUITE_P(
    Check, LateIdentityAnswer,
    testing::Values(
        // The late answer comes while the second request waits, just before the
        // second's own, prompt answer: one of the two is taken, the other dropped.
        LateIdentityCase{"LateToTheFirstRequestAnsweredWhileTheSecondWaits", {0}, 0, 2, 1},
        // Every answer late: the first request's is taken for the second's, and the
        // second's arrives after the version request; it must not pass for the
        // version answer.
        LateIdentityCase{"LateToEveryRequestEachAnsweredWithTheNext", {-1}, 0, 2, 1},
        // Both late answers come after the third request's prompt one, while the
        // version is awaited: far past the three 10 ms waits on any machine.
        LateIdentityCase{"LateToTwoRequestsPromptToTheThird", {0, 1}, 200, 3, 2}),
    [](const testing::TestParamInfo<LateIdentityCase>& info) { return std::string(info.param.name); });

TEST_F(TrafficDuringTheCheck, SilenceToThreeIdentityRequestsIsE05WithinFortyMilliseconds)
{
    auto behaviour = olderDevice();
    behaviour.faults = {{DeviceStep::identity, -1, -1, FaultKind::noAnswer, -1, {}}};
    device->setBehaviour(behaviour);

    std::string trace;
    const auto silent = check(trace);
    const auto endedMs = juce::Time::getMillisecondCounterHiRes();

    EXPECT_EQ(silent.verdict, CheckVerdict::identityFailed);
    EXPECT_STREQ(getCheckVerdictText(silent.verdict), "Communication Error (E05)");
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), 3) << trace;
    EXPECT_EQ(countTraceLines(trace, "[Send] IDENTITY again"), 2) << trace;
    const auto steps = receivedSteps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), DeviceStep::identity), 3);
    // Three limits of 10 ms from the first request's arrival, with the
    // sending's own little time between them.
    const auto requests = device->getReceived();
    EXPECT_LT(endedMs - requests.front().timeMs, 40.0);
    EXPECT_GE(endedMs - requests.front().timeMs, 20.0) << "the limits were cut short";
}

// An answer that came, but not from the file's maker, is no silence: nothing is asked again.
TEST_F(TrafficDuringTheCheck, AWrongMakerInTheFirstIdentityAnswerFailsAtOnce)
{
    auto behaviour = olderDevice();
    behaviour.faults = {{DeviceStep::identity, 0, -1, FaultKind::wrongManufacturer, -1, {}}};
    device->setBehaviour(behaviour);

    std::string trace;
    const auto wrong = check(trace);

    EXPECT_EQ(wrong.verdict, CheckVerdict::identityFailed);
    EXPECT_EQ(wrong.query, QueryResult::identityRejected);
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), 0) << trace;
    EXPECT_EQ(countTraceLines(trace, "[Send] IDENTITY again"), 0) << trace;
    juce::Thread::sleep(20);
    EXPECT_EQ(receivedSteps(), std::vector<DeviceStep>{DeviceStep::identity});
}

TEST_F(TrafficDuringTheCheck, IdentityAnswersAfterAllThreeLimitsAreE05AndAnswerNoLaterRequest)
{
    auto behaviour = olderDevice();
    for (int index : {0, 1, 2})
        behaviour.faults.push_back({DeviceStep::identity, index, -1, FaultKind::lateReply, 45, {}});
    device->setBehaviour(behaviour);

    std::string trace;
    const auto late = check(trace);

    EXPECT_EQ(late.verdict, CheckVerdict::identityFailed);
    EXPECT_STREQ(getCheckVerdictText(late.verdict), "Communication Error (E05)");
    EXPECT_FALSE(late.deviceVersion.known);
    EXPECT_EQ(countTraceLines(trace, "[Receive] TIMEOUT"), 3) << trace;
    ASSERT_TRUE(device->waitUntilIdle());
    ASSERT_EQ(device->getReceived().size(), 3u) << "no version request after E05";
    ASSERT_EQ(answersOf(*device).size(), 3u) << "the late answers went out";

    // Had the late answers stayed queued, they would pass for the answer to the
    // next identity request, and the device's own answer to that would then
    // meet the version request.
    const auto again = check(trace);

    expectVersionsRead(again, trace);
    EXPECT_EQ(countTraceLines(trace, "[Receive] STALE 12 bytes: F0 7D 23 10 20 30 01 00"), 3) << trace;
    const auto received = device->getReceived();
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[3].step, DeviceStep::identity);
    EXPECT_EQ(received[4].step, DeviceStep::version);
    EXPECT_TRUE(deviceProblems().isEmpty()) << deviceProblems().joinIntoString("\n");
}
