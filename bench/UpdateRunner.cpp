#include "UpdateRunner.h"

#include "ProcessMeter.h"
#include "SlowDisk.h"
#include "core/AsyncActionBroadcaster.h"
#include "core/RunLog.h"
#include "engine/EngineClock.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "engine/UpdateSequence.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace juce
{
// The message loop's own wait for the next message (the application's loop
// runs on it); the public dispatch functions either poll or stop for good.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double liveThreadsCpu(const std::map<std::string, double>& byThread)
{
    double live = 0.0;
    for (const auto& [role, micros] : byThread)
        live += micros;
    return live;
}

/** The run's log, current while the update runs, as the product's is: every
    trace line goes to it. In a folder beside the file, removed with it. */
class CurrentRunLog
{
public:
    explicit CurrentRunLog(const juce::File& file)
        : log(file.getSiblingFile("logs"), "nel_bench"), fsyncsBefore(SlowDisk::getFsyncCount())
    {
        log.beginTrace();
        RunLog::setCurrent(&log);
    }
    ~CurrentRunLog() { RunLog::setCurrent(nullptr); }

    /** fsync calls since the update began. */
    uint64_t fsyncs() const { return SlowDisk::getFsyncCount() - fsyncsBefore; }

private:
    RunLog log;
    uint64_t fsyncsBefore;
};

/** Takes the actions as the main component would: reads the value each names. */
class UpdateWatcher : public juce::ActionListener
{
public:
    void actionListenerCallback(const juce::String& action) override
    {
        auto* processor = UpdateProcessor::getInstance();
        if (action == finishUpdateAction)
            finished = true;
        else if (action == updateProgressAction)
            lastProgress = processor->getProgress();
        else if (action == updateProgressRangeAction)
            lastProgress = processor->getProgressRange();
        else if (action == stateStringUpdatedAction)
            lastText = processor->getMainText() + processor->getMessageText();
    }

    bool finished = false;
    int lastProgress = 0;
    juce::String lastText;
};
} // namespace

UpdateMeasurement runMeasuredUpdate(const juce::File& file)
{
    auto* processor = UpdateProcessor::getInstance();
    auto* bus = AsyncActionBroadcaster::getInstance();
    UpdateWatcher watcher;
    bus->addActionListener(&watcher);

    processor->setSystemImage(loadSystemFileImage(file).image);
    processor->setSkipVersionCheck(false);

    CurrentRunLog log(file);
    UpdateMeasurement measurement;
    const double wallStart = nowMicroseconds();
    const double cpuStart = processCpuMicroseconds();
    const auto threadsStart = cpuMicrosecondsByThread();

    processor->startThread();
    while (!watcher.finished)
        juce::dispatchNextMessageOnSystemQueue(false);

    measurement.wallMicroseconds = nowMicroseconds() - wallStart;
    measurement.cpuMicroseconds = processCpuMicroseconds() - cpuStart;
    measurement.cpuByThread = cpuDifference(threadsStart, cpuMicrosecondsByThread());
    measurement.cpuByThread["Update Thread"] =
        measurement.cpuMicroseconds - liveThreadsCpu(measurement.cpuByThread);

    measurement.fsyncs = log.fsyncs();
    processor->waitForThreadToExit(-1);
    bus->removeActionListener(&watcher);
    measurement.installed = processor->hasSucceeded();
    return measurement;
}

namespace
{
class BareUpdateThread : public juce::Thread
{
public:
    explicit BareUpdateThread(const juce::File& fileToInstall)
        : juce::Thread("Update Thread"), file(fileToInstall)
    {
    }

    void run() override
    {
        StandardOutputTrace traceOnly;
        askForPreciseWakeUps();
        result = runUpdate(file, traceOnly);
        finished.signal();
    }

    juce::File file;
    UpdateResult result = UpdateResult::stopped;
    // JUCE's wait for a thread's end polls every few milliseconds; this does not.
    juce::WaitableEvent finished;
};

} // namespace

UpdateMeasurement runUpdateWithoutOutputs(const juce::File& file)
{
    BareUpdateThread thread(file);
    CurrentRunLog log(file);
    UpdateMeasurement measurement;
    const double wallStart = nowMicroseconds();
    const double cpuStart = processCpuMicroseconds();
    const auto threadsStart = cpuMicrosecondsByThread();

    thread.startThread();
    thread.finished.wait(-1);

    measurement.wallMicroseconds = nowMicroseconds() - wallStart;
    measurement.cpuMicroseconds = processCpuMicroseconds() - cpuStart;
    measurement.cpuByThread = cpuDifference(threadsStart, cpuMicrosecondsByThread());
    measurement.cpuByThread["Update Thread"] =
        measurement.cpuMicroseconds - liveThreadsCpu(measurement.cpuByThread);
    measurement.fsyncs = log.fsyncs();
    thread.waitForThreadToExit(-1);
    measurement.installed = thread.result == UpdateResult::installed;
    return measurement;
}

std::string UpdateMeasurement::describeCpuPerPacket(double packets) const
{
    std::string text = "cpu/packet:";
    for (const auto& [role, micros] : cpuByThread)
    {
        char part[96];
        std::snprintf(part, sizeof(part), " %s %.1f us", role.c_str(), micros / packets);
        text += part;
    }
    return text;
}
