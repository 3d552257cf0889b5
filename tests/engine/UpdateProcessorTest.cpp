#include "EmulatedDeviceTest.h"
#include "TestSystemFile.h"

#include "core/AsyncActionBroadcaster.h"
#include "core/RunLog.h"
#include "engine/EngineIo.h"
#include "engine/UpdateProcessor.h"
#include "support/MessagePump.h"

#include <algorithm>

namespace
{
// What the window would see: each action with the values read back when it arrives.
struct SeenAction
{
    std::string action;
    bool updating;
    bool succeeded;
    int progress;
    int range;
    std::string mainText;
    std::string messageText;
};

class WindowStandIn : public juce::ActionListener
{
public:
    void actionListenerCallback(const juce::String& action) override
    {
        auto* processor = UpdateProcessor::getInstance();
        seen.push_back({action.toStdString(), processor->isUpdating(), processor->hasSucceeded(),
                        processor->getProgress(), processor->getProgressRange(),
                        processor->getMainText().toStdString(), processor->getMessageText().toStdString()});
    }

    size_t count(const std::string& action) const
    {
        return static_cast<size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const SeenAction& s) { return s.action == action; }));
    }

    bool finished() const { return count("FinishUpdate") > 0; }

    std::vector<SeenAction> seen;
};

class UpdateProcessorTest : public EmulatedDeviceTest
{
protected:
    void SetUp() override
    {
        EmulatedDeviceTest::SetUp();
        AsyncActionBroadcaster::getInstance()->addActionListener(&window);
        // The product's trace lines, caught where they would reach standard output.
        UpdateProcessor::getInstance()->setTraceWriter([this](const std::string& line)
                                                       { outputs.writeTraceLine(line); });
    }

    void TearDown() override
    {
        AsyncActionBroadcaster::getInstance()->removeActionListener(&window);
        EmulatedDeviceTest::TearDown();
    }

    // Starts an update as the window does and runs the message loop until it finishes.
    std::string runUpdateThread(const juce::File& file, bool skipVersion = false)
    {
        auto* processor = UpdateProcessor::getInstance();
        processor->setSystemImage(loadSystemFileImage(file).image);
        processor->setSkipVersionCheck(skipVersion);
        outputs.takeTrace();
        EXPECT_TRUE(processor->startUpdate());
        EXPECT_TRUE(pumpMessagesUntil([this] { return window.finished(); }, 20000));
        pumpMessagesFor(50);
        EXPECT_TRUE(processor->waitForThreadToExit(5000));
        return outputs.takeTrace();
    }

    void behave(const std::function<void(DeviceBehaviour&)>& change)
    {
        auto behaviour = device->getBehaviour();
        change(behaviour);
        device->setBehaviour(behaviour);
    }

    WindowStandIn window;
};

size_t countLines(const std::string& trace, const std::string& prefix)
{
    size_t count = 0;
    for (size_t at = trace.find(prefix); at != std::string::npos; at = trace.find(prefix, at + 1))
        count += (at == 0 || trace[at - 1] == '\n') ? 1 : 0;
    return count;
}
} // namespace

TEST_F(UpdateProcessorTest, ASuccessfulUpdatePostsOneActionPerOutputAndFinishesLast)
{
    const auto data = patternData(1024);
    const auto file = writeSystemFile({testBlock(data)});

    const auto trace = runUpdateThread(file);

    ASSERT_FALSE(window.seen.empty());
    const auto& last = window.seen.back();
    EXPECT_EQ(last.action, "FinishUpdate");
    EXPECT_FALSE(last.updating);
    EXPECT_TRUE(last.succeeded);
    EXPECT_EQ(last.messageText, "The update has been completed successfully!");
    EXPECT_EQ(last.progress, 1280);
    EXPECT_EQ(last.range, 1280);
    EXPECT_EQ(window.count("FinishUpdate"), 1u);

    // Every text output is a trace line and one action; progress: the range
    // once, the start position and one position per packet.
    EXPECT_EQ(window.count("StateStringUpdated"),
              countLines(trace, "textout: ") + countLines(trace, "PutTextMain2 "));
    EXPECT_EQ(window.count("UpdateProgressRange"), 1u);
    EXPECT_EQ(window.count("UpdateProgress"), 1u + 4u);

    EXPECT_EQ(device->readMemory(0, 1024), data);
    EXPECT_EQ(UpdateProcessor::getInstance()->getResult(), UpdateResult::installed);
}

TEST_F(UpdateProcessorTest, AFileThatCannotBeOpenedFinishesUnsucceeded)
{
    runUpdateThread(juce::File("/nonexistent/folder/system.nlb"));

    ASSERT_EQ(window.seen.size(), 3u);
    EXPECT_EQ(window.seen[0].action, "StateStringUpdated");
    EXPECT_EQ(window.seen[1].action, "StateStringUpdated");
    EXPECT_EQ(window.seen[2].action, "FinishUpdate");
    EXPECT_EQ(window.seen[2].messageText, "File Open Error");
    EXPECT_FALSE(window.seen[2].succeeded);
    EXPECT_FALSE(window.seen[2].updating);
}

TEST_F(UpdateProcessorTest, TheOutcomeFollowsTheSequencesResult)
{
    struct Case
    {
        const char* name;
        int failingPacket; // -1: none
        bool succeeded;
        const char* message;
    };
    const Case cases[] = {
        {"stop at the first packet", 0, true, "The update already finished."},
        {"stop at the second packet", 1, false, "Rx Status Error : Checksum Error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        window.seen.clear();
        behave(
            [&](DeviceBehaviour& b) {
                b.faults = {{DeviceStep::data, c.failingPacket, -1, FaultKind::status, 6, {}}};
            });

        runUpdateThread(writeSystemFile({testBlock(patternData(1024))}), true);

        ASSERT_FALSE(window.seen.empty());
        EXPECT_EQ(window.seen.back().action, "FinishUpdate");
        EXPECT_EQ(window.seen.back().succeeded, c.succeeded);
        EXPECT_EQ(window.seen.back().messageText, c.message);
    }
}

// The window offers "update" again, with the engine's last text in black,
// after a run whose bar never moved; the log says what it showed.
TEST_F(UpdateProcessorTest, TheLogSaysWhatTheWindowShowedOfAFailure)
{
    struct Case
    {
        const char* name;
        Fault fault;
        const char* shown;
    };
    const Case cases[] = {
        {"start unanswered",
         {DeviceStep::start, 0, -1, FaultKind::noAnswer, -1, {}},
         "Update shown: Timeout... (\"update\" offered again)"},
        {"second packet refused",
         {DeviceStep::data, 1, -1, FaultKind::status, 6, {}},
         "Update shown: Failed to update!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto folder = juce::File::createTempFile("shownlog");
        {
            RunLog log(folder, "Tool");
            RunLog::setCurrent(&log);
            window.seen.clear();
            behave([&](DeviceBehaviour& b) { b.faults = {c.fault}; });
            runUpdateThread(writeSystemFile({testBlock(patternData(2048))}), true);
            RunLog::setCurrent(nullptr);
        }
        const auto logs = folder.findChildFiles(juce::File::findFiles, false, "*.log");
        ASSERT_EQ(logs.size(), 1);
        const auto lines = juce::StringArray::fromLines(logs[0].loadFileAsString());
        EXPECT_TRUE(lines.contains(c.shown)) << logs[0].loadFileAsString();
        ASSERT_FALSE(window.seen.empty());
        EXPECT_FALSE(window.seen.back().succeeded);
        if (juce::String(c.shown).contains("offered again"))
        {
            EXPECT_EQ(window.seen.back().messageText, "Timeout...");
            EXPECT_TRUE(std::all_of(window.seen.begin(), window.seen.end(),
                                    [](const SeenAction& seen) { return seen.progress == 0; }));
        }
        folder.deleteRecursively();
    }
}

TEST_F(UpdateProcessorTest, IsUpdatingWhileTheThreadRuns)
{
    behave(
        [](DeviceBehaviour& b) {
            b.faults = {{DeviceStep::identity, 0, -1, FaultKind::delayMs, 200, {}}};
        });
    auto* processor = UpdateProcessor::getInstance();
    processor->setSystemImage(loadSystemFileImage(writeSystemFile({testBlock(patternData(256))})).image);
    EXPECT_FALSE(processor->isUpdating());

    ASSERT_TRUE(processor->startUpdate());
    // Running from the start on, before the thread has been scheduled, so that
    // a quit request in between is refused.
    EXPECT_TRUE(processor->isUpdating());
    EXPECT_FALSE(processor->startUpdate());
    EXPECT_TRUE(pumpMessagesUntil([this] { return window.finished(); }, 10000));
    EXPECT_TRUE(processor->waitForThreadToExit(5000));

    EXPECT_FALSE(processor->isUpdating());
    EXPECT_TRUE(processor->hasSucceeded());
}

TEST_F(UpdateProcessorTest, TheDestructorWaitsForTheRunningUpdate)
{
    // Slow packets: the identity asked again after the update keeps the start-up check's 10 ms.
    behave([](DeviceBehaviour& b) { b.faults = {{DeviceStep::data, -1, -1, FaultKind::delayMs, 100, {}}}; });
    auto* processor = new UpdateProcessor();
    processor->setSystemImage(loadSystemFileImage(writeSystemFile({testBlock(patternData(1024))})).image);
    processor->setTraceWriter([this](const std::string& line) { outputs.writeTraceLine(line); });

    ASSERT_TRUE(processor->startUpdate());
    ASSERT_TRUE(device->waitForReceivedCount(1, 5000));
    delete processor;
    // Its "FinishUpdate" is still on its way; it must not reach the next test's window.
    pumpMessagesFor(50);

    // The whole update ran to its end before the object went away.
    EXPECT_EQ(device->getReceived(DeviceStep::data).size(), 4u);
    EXPECT_NE(outputs.takeTrace().find("textout: The update has been completed successfully!\n"),
              std::string::npos);
}

TEST_F(UpdateProcessorTest, ASecondUpdateStartsAsSoonAsTheFirstHasFinished)
{
    auto* processor = UpdateProcessor::getInstance();
    processor->setSystemImage(loadSystemFileImage(writeSystemFile({testBlock(patternData(256))})).image);
    processor->setSkipVersionCheck(true);

    // The second start comes as soon as "FinishUpdate" has been handled, as a
    // click right after it would, while the thread may still be leaving run().
    for (int run = 0; run < 2; ++run)
    {
        window.seen.clear();
        ASSERT_TRUE(processor->startUpdate());
        ASSERT_TRUE(pumpMessagesUntil([this] { return window.finished(); }, 10000));
        EXPECT_TRUE(processor->hasSucceeded());
    }

    EXPECT_TRUE(processor->waitForThreadToExit(5000));
    EXPECT_EQ(device->getReceived(DeviceStep::start).size(), 2u);
}

TEST_F(UpdateProcessorTest, TheSkipChoiceReachesTheEngine)
{
    // The device already holds the file's version: only a skipped check installs it.
    behave([](DeviceBehaviour& b) { b.installedVersions[1] = {1, 0}; });
    auto block = testBlock(patternData(256));
    block.versionMajor = 1;
    block.versionMinor = 0;
    const auto file = writeSystemFile({block});

    for (const bool skip : {false, true})
    {
        SCOPED_TRACE(skip);
        window.seen.clear();
        runUpdateThread(file, skip);
        // The version is asked before the update only by the unskipped run;
        // the skipped one asks it only once the file is installed.
        using S = DeviceStep;
        const std::vector<DeviceStep> unskipped{S::identity, S::version};
        const std::vector<DeviceStep> both{S::identity, S::version,  S::identity, S::start,
                                           S::data,     S::identity, S::version};
        EXPECT_EQ(stepsAskedOnce(), skip ? both : unskipped);
    }
}
