#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** What one update cost. */
struct UpdateMeasurement
{
    bool installed = false;
    double wallMicroseconds = 0.0;
    double cpuMicroseconds = 0.0;
    /** fsync calls of the process while the update ran (the run log's). */
    uint64_t fsyncs = 0;
    /** Processor time per thread role; the update thread has ended by the
        end, so its share is what the live threads do not account for. */
    std::map<std::string, double> cpuByThread;

    /** Takes the processor time of another thread that ran beside the update
        (a reference) out of the figures: when it ended first, its time was
        counted in the update thread's share. */
    void discountThread(const std::string& name, double cpuMicros)
    {
        if (cpuByThread.erase(name) == 0)
            cpuByThread["Update Thread"] -= cpuMicros;
    }

    /** "role 12.3 us" per packet, for a table's note. */
    std::string describeCpuPerPacket(double packets) const;
};

/** Runs one update of the file on the product's update thread
    (UpdateProcessor), with a run log current, while this, the message thread, dispatches the actions
    it posts and reads the published values as the window does. The message
    loop blocks between messages as the application's does, so that the
    figures do not count a polling loop of the benchmark's own. */
UpdateMeasurement runMeasuredUpdate(const juce::File& file);

/** The same update with no one to report to: runUpdate on a thread of its
    own with no output target, so that its texts and progress only print
    their trace lines. Shows what the window's actions cost the update. */
UpdateMeasurement runUpdateWithoutOutputs(const juce::File& file);
