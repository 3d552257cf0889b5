// The window while the device sends what a running instrument sends besides
// its answers: the check still reads both versions within its limits, and a
// click still installs the whole file and ends in blue.

#include "ui/PanelFixture.h"

#include "DeviceAnswers.h"

#include <algorithm>
#include <functional>

namespace
{
struct WindowTrafficCase
{
    const char* name;
    std::function<void(DeviceBehaviour&)> knob;
    bool streams; // timing clock and active sensing run through the update
    bool inside;  // every reply carries a timing clock byte inside it
};

std::ostream& operator<<(std::ostream& stream, const WindowTrafficCase& c)
{
    return stream << c.name;
}

Fault atEvery(DeviceStep step, FaultKind kind, int value)
{
    return {step, -1, -1, kind, value, {}};
}

void clockAndSensing(DeviceBehaviour& b, double clockIntervalMs)
{
    b.timingClockIntervalMs = clockIntervalMs;
    b.activeSensing = true;
    // One packet's answer waits past a beat of sensing, so that a beat comes
    // while the update runs.
    b.faults.push_back({DeviceStep::data, 2, -1, FaultKind::delayMs, 350, {}});
}

const WindowTrafficCase windowCases[] = {
    {"ClockAt120BeatsAMinuteAndActiveSensing",
     [](DeviceBehaviour& b) { clockAndSensing(b, 60000.0 / 120 / 24); }, true, false},
    {"ClockEveryMillisecondAndActiveSensing", [](DeviceBehaviour& b) { clockAndSensing(b, 1.0); }, true,
     false},
    {"ClockAndSensingInsideEveryReply",
     [](DeviceBehaviour& b)
     {
         for (auto step : {DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data})
             for (int byte : {0xF8, 0xFE})
                 b.faults.push_back(atEvery(step, FaultKind::realTimeInside, byte));
     },
     false, true},
    {"AllOfItTogether",
     [](DeviceBehaviour& b)
     {
         clockAndSensing(b, 1.0);
         for (auto step : {DeviceStep::identity, DeviceStep::version, DeviceStep::start, DeviceStep::data})
             b.faults.push_back(atEvery(step, FaultKind::realTimeInside, 0xF8));
     },
     true, true},
};

class TrafficInTheWindow : public PanelFixture, public testing::WithParamInterface<WindowTrafficCase>
{
};

int countSentBetween(const EmulatedDevice& device, uint8_t byte, double fromMs, double toMs)
{
    return countSentBefore(device, byte, toMs) - countSentBefore(device, byte, fromMs);
}
} // namespace

TEST_P(TrafficInTheWindow, ShowsTheVersionsAndAClickInstallsTheWholeFileInBlue)
{
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    // Answers that take a moment (well within the check's 10 ms): an update
    // one answer behind would send its next request before the device answered.
    behaviour.replyDelayMs = 2;
    GetParam().knob(behaviour);
    installDevice(behaviour);
    makePanel();
    auto& w = widgets();

    EXPECT_EQ(w.targetDeviceLabel.getText(), "NEL-2CH");
    EXPECT_EQ(w.currentVersionLabel.getText(), "1.05");
    EXPECT_EQ(w.latestVersionLabel.getText(), "1.10");
    EXPECT_EQ(w.status(), "");
    ASSERT_EQ(w.updateButton.getButtonText(), "update") << receivedSteps();
    ASSERT_TRUE(w.updateButton.isEnabled());

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(w.status(), "The update has been completed successfully!") << receivedSteps();
    EXPECT_EQ(w.statusColour(), statusBlue);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");

    // What the device holds and was asked, not only what the window says.
    for (const auto& block : fileBlocks)
    {
        SCOPED_TRACE(testing::Message() << "block " << int(block.blockCode));
        EXPECT_EQ(device->readMemory(block.blockOffset, uint32_t(block.data.size())), block.data);
        EXPECT_EQ(device->getInstalledVersion(block.blockCode), (SoftwareVersion{1, 10}));
    }
    const auto received = requestsAskedOnce(device->getReceived());
    // The check's two requests; per block identity, version and start; four
    // packets each; then the identity again and each block's version.
    ASSERT_EQ(received.size(), 2u + 2u * (3u + 4u) + 1u + 2u) << receivedSteps();
    expectEachRequestAnsweredByItsOwnReply(*device);

    // The traffic really went to the window while the update ran.
    const auto& c = GetParam();
    const double from = received[2].timeMs;
    const double to = answersOf(*device).back().timeMs;
    if (c.streams)
    {
        EXPECT_GT(countSentBetween(*device, 0xF8, from, to), 0);
        EXPECT_GT(countSentBetween(*device, 0xFE, from, to), 0);
    }
    if (c.inside)
    {
        for (const auto& message : device->getSent())
        {
            if (message.bytes.size() > 1 && message.bytes.front() == 0xF0)
            {
                EXPECT_NE(std::find(message.bytes.begin(), message.bytes.end(), 0xF8), message.bytes.end());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficInTheWindow, testing::ValuesIn(windowCases),
                         [](const auto& info) { return std::string(info.param.name); });
