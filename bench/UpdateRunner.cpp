#include "UpdateRunner.h"

#include "ProcessMeter.h"
#include "SlowDisk.h"
#include "core/AsyncActionBroadcaster.h"
#include "core/ScopedRunLog.h"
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
const char* const updateThreadRole = "Update Thread";

/** From a sample of the process and its live threads before the update to one
    after: each live thread's own figure, and what the threads that ended took,
    which the update thread's is when it ended. The threads are read after the
    process at the start and before it at the end, so that the ended share
    never comes out below zero. */
class ThreadTimes
{
public:
    ThreadTimes() : processStart(processCpuMicroseconds()), threadsStart(cpuMicrosecondsByThread()) {}

    void finish(UpdateMeasurement& measurement) const
    {
        measurement.cpuByThread = cpuDifference(threadsStart, cpuMicrosecondsByThread());
        measurement.cpuMicroseconds = processCpuMicroseconds() - processStart;
        double live = 0.0;
        for (const auto& [role, micros] : measurement.cpuByThread)
            live += micros;
        const bool updateThreadLive = measurement.cpuByThread.count(updateThreadRole) != 0;
        measurement.cpuByThread[updateThreadLive ? endedThreadsRole : updateThreadRole] +=
            measurement.cpuMicroseconds - live;
    }

private:
    double processStart;
    std::map<std::string, double> threadsStart;
};

/** The run's log, current while the update runs, as the product's is: every
    trace line goes to it. In a folder beside the file, removed with it. */
class CurrentRunLog
{
public:
    explicit CurrentRunLog(const juce::File& file)
        : current(file.getSiblingFile("logs"), "nel_bench"), fsyncsBefore(SlowDisk::getFsyncCount())
    {
        current.log.beginTrace();
    }

    /** fsync calls since the update began. */
    uint64_t fsyncs() const { return SlowDisk::getFsyncCount() - fsyncsBefore; }

private:
    ScopedRunLog current;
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
    const ThreadTimes times;

    processor->startThread();
    while (!watcher.finished)
        juce::dispatchNextMessageOnSystemQueue(false);

    measurement.wallMicroseconds = nowMicroseconds() - wallStart;
    times.finish(measurement);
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
        : juce::Thread(updateThreadRole), file(fileToInstall)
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
    const ThreadTimes times;

    thread.startThread();
    thread.finished.wait(-1);

    measurement.wallMicroseconds = nowMicroseconds() - wallStart;
    times.finish(measurement);
    measurement.fsyncs = log.fsyncs();
    thread.waitForThreadToExit(-1);
    measurement.installed = thread.result == UpdateResult::installed;
    return measurement;
}

const char* const endedThreadsRole = "ended threads";

void UpdateMeasurement::discountThread(const std::string& name, double cpuMicros)
{
    if (cpuByThread.count(name) != 0)
        return;

    const auto ended = cpuByThread.count(updateThreadRole) != 0 && cpuByThread.count(endedThreadsRole) == 0
                           ? updateThreadRole
                           : endedThreadsRole;
    cpuByThread[ended] -= cpuMicros;
    cpuByThread[name] = cpuMicros;
    // Nothing else ended: what is left is the two samples' own rounding.
    if (ended == std::string(endedThreadsRole) && cpuByThread[ended] < 1.0)
        cpuByThread.erase(ended);
}

void UpdateMeasurement::separateDeviceSends(double cpuMicros)
{
    cpuByThread[updateThreadRole] -= cpuMicros;
    cpuByThread[deviceSendsRole] += cpuMicros;
}

double UpdateMeasurement::productCpuMicroseconds() const
{
    double sum = 0.0;
    for (const auto& [role, micros] : cpuByThread)
        if (!isHarnessRole(role))
            sum += micros;
    return sum;
}

double UpdateMeasurement::harnessCpuMicroseconds() const
{
    return cpuMicroseconds - productCpuMicroseconds();
}

std::string UpdateMeasurement::namesOf(bool harness) const
{
    std::string names;
    for (const auto& [role, micros] : cpuByThread)
        if (isHarnessRole(role) == harness)
            names += (names.empty() ? "" : ", ") + role;
    return names;
}

std::string UpdateMeasurement::describeCpuPerPacket(double packets) const
{
    std::string text = "cpu/packet of the product:";
    for (const bool harness : {false, true})
    {
        if (harness)
            text += "; of the harness:";
        for (const auto& [role, micros] : cpuByThread)
        {
            if (isHarnessRole(role) != harness)
                continue;
            char part[96];
            std::snprintf(part, sizeof(part), " %s %.1f us", role.c_str(), micros / packets);
            text += part;
        }
    }
    return text;
}
