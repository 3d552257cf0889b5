/*
 * Times how long a reply takes from the input thread's hand-over to the engine's receive, and sets
 * this against the wake-up of a plain sleeping thread. Both measurements return one sample in
 * microseconds per round, which spreadOf reduces to a median and a 99th percentile. The engine's
 * run stops at its first failed exchange, so a short sample list is what marks the figure as
 * incomplete.
 */
#include "BenchConnection.h"
#include "BenchRequests.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "engine/EngineIo.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/StandardOutputTrace.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace
{
constexpr int replyCount = 10000;
// Lets the waiting side fall asleep before each hand-over of the reference.
constexpr auto referenceSettleTime = std::chrono::microseconds(100);

struct Spread
{
    double median = 0.0;
    double p99 = 0.0;
};

// Takes the samples by value, so sorting leaves the caller's list in order. Of 10000 sorted
// samples the median is the one at index 5000 and the 99th percentile the one at index 9900.
Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

/** The engine's receive, as the sequence calls it, timed from the input
    thread's hand-over of each reply to MidiManager. */
std::vector<double> measureEngineReceive(int count)
{
    std::shared_ptr<PortMeter> meter;
    std::vector<double> samples;
    if (connectEmulatedDevice(benchDeviceBehaviour(), &meter) == nullptr)
        return samples;

    uint8_t request[benchRequestCapacity] = {};
    uint8_t reply[replyBufferSize] = {};
    const int requestLength = buildBenchIdentityRequest(request);
    StandardOutputTrace trace;
    EngineIo io(trace);
    samples.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        // Cleared before the request goes out: the reply may be handed over before sendExclusive
        // returns, and a later reset could wipe its time.
        meter->lastHandOver.store(0.0);
        if (!io.sendExclusive(request, requestLength) ||
            io.receiveExclusive(reply, replyBufferSize, updateIdentityLimitMs) == 0)
            break;
        // The clock is read before anything else is done with the reply, so that the bookkeeping
        // stays out of the sample.
        const double taken = nowMicroseconds();
        samples.push_back(taken - meter->lastHandOver.load());
    }
    disconnectBackend();
    return samples;
}

/** The least a sleeping receiver can take: one thread signals a
    juce::WaitableEvent on which another sleeps, as MidiManager wakes the engine. */
std::vector<double> measureBareWakeUp(int count)
{
    // Both events reset themselves when a wait returns, so each signal releases one round.
    juce::WaitableEvent handOver;
    juce::WaitableEvent taken;
    std::atomic<double> signalledAt{0.0};
    std::vector<double> samples;
    samples.reserve(size_t(count));

    std::thread receiver(
        [&]
        {
            for (int i = 0; i < count; ++i)
            {
                handOver.wait(-1);
                samples.push_back(nowMicroseconds() - signalledAt.load());
                taken.signal();
            }
        });
    for (int i = 0; i < count; ++i)
    {
        std::this_thread::sleep_for(referenceSettleTime);
        // Stored before the signal, so the receiver finds this round's time when it wakes.
        signalledAt.store(nowMicroseconds());
        handOver.signal();
        // Holds the next round back until the sample is stored; otherwise signalledAt could be
        // overwritten before the receiver has read it.
        taken.wait(-1);
    }
    // The receiver fills samples, so it must have ended before the list is returned.
    receiver.join();
    return samples;
}
} // namespace

void runLatencyFigure(BenchContext& context)
{
    const int count = context.quick ? replyCount / 5 : replyCount;
    const auto engineSamples = measureEngineReceive(count);
    const auto engine = spreadOf(engineSamples);
    const auto bare = spreadOf(measureBareWakeUp(count));
    // A failed connection gives an empty list, which counts as incomplete as well.
    const bool complete = int(engineSamples.size()) == count;

    context.report.addRow("3 latency", BenchReport::format("reply taken, median of %d", count),
                          BenchReport::format("%.1f us", engine.median),
                          BenchReport::format("%.1f us", bare.median), engine.median / bare.median,
                          "reference: bare wake-up of a waiting thread");
    context.report.addRow("3 latency", BenchReport::format("reply taken, 99th percentile of %d", count),
                          BenchReport::format("%.1f us", engine.p99),
                          BenchReport::format("%.1f us", bare.p99), engine.p99 / bare.p99,
                          complete ? "" : "NOT EVERY REPLY CAME");
    context.report.addSummary(BenchReport::format(
        "reply latency (input thread's append to the engine's take, %d replies): median %.1f us, p99 %.1f us "
        "(bare wake-up: median %.1f us, p99 %.1f us)%s",
        int(engineSamples.size()), engine.median, engine.p99, bare.median, bare.p99,
        complete ? "" : "; NOT EVERY REPLY CAME"));
}
