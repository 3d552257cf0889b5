#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** What one update cost. */
struct UpdateMeasurement
{
    bool installed = false;
    double wallMicroseconds = 0.0;
    /** The whole process's, the harness's threads included. */
    double cpuMicroseconds = 0.0;
    /** fsync calls of the process while the update ran (the run log's). */
    uint64_t fsyncs = 0;
    /** Processor time per thread role, each thread's own whether it is
        still alive at the end or not: what the threads that ended took goes
        to the update thread when it is one of them, else to endedThreadsRole. */
    std::map<std::string, double> cpuByThread;

    /** Gives a thread of the bench that ran beside the update (a reference)
        its own figure, measured by itself: when it ended first, its time was
        in the ended threads' share. */
    void discountThread(const std::string& name, double cpuMicros);

    /** Moves the emulated device's work done inside the update thread's
        sends out of that thread's figure, into deviceSendsRole. */
    void separateDeviceSends(double cpuMicros);

    /** Sum over the product's roles, or over the harness's. */
    double productCpuMicroseconds() const;
    double harnessCpuMicroseconds() const;

    /** The roles counted on one side, by name ("message thread, Trace Writer"). */
    std::string namesOf(bool harness) const;

    /** "product: role 12.3 us ...; harness: role 4.5 us ..." per packet, for a table's note. */
    std::string describeCpuPerPacket(double packets) const;
};

/** Where the time of threads that ended goes while the update thread is still alive. */
extern const char* const endedThreadsRole;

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
