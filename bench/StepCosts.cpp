/*
 * Times the separate steps of sending one packet, each repeated in a tight loop on the calling
 * thread, and reports them against a measured 2 ms pause. The steps run over emulated ports
 * without a device behind them, so no answer is waited for. Texts and progress are timed twice,
 * once into a trace alone and once through UpdateProcessor; the actions the second run posts are
 * dispatched afterwards and timed as a row of their own.
 */
#include "BenchConnection.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "emulator/EmulatedPortBackend.h"
#include "engine/EngineIo.h"
#include "engine/Protocol.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace
{
constexpr int stepRepetitions = 4096;
constexpr int packetBytes = 1024;

struct StepCost
{
    double wallUs = 0.0;
    double cpuUs = 0.0;
};

// Returns averages per repetition, with the loop and the std::function call included. The
// processor time is the calling thread's alone, so work a step causes on other threads shows at
// most in the wall time.
StepCost timeStep(const std::function<void(int)>& step)
{
    const double wallStart = nowMicroseconds();
    const double cpuStart = threadCpuMicroseconds();
    for (int i = 0; i < stepRepetitions; ++i)
        step(i);
    return {(nowMicroseconds() - wallStart) / stepRepetitions,
            (threadCpuMicroseconds() - cpuStart) / stepRepetitions};
}

/** The outputs of one acknowledged packet without deferred writing: the
    percentage line as message text and main text, then the position. */
void packetOutputs(EngineIo& io, int i)
{
    char text[256];
    // The percentage runs from 0 to 99: i = 2048 gives 50, and the last, 4095, gives 99.
    std::snprintf(text, sizeof(text), "Now Updating...(%d%%)", i * 100 / stepRepetitions);
    io.textout(text);
    io.PutTextMain2(0, 0, text);
    io.reportProgressValue(i);
}

void dispatchPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
} // namespace

void runStepCosts(BenchContext& context)
{
    // Ports that take and give nothing: only the tool's side of each step is timed.
    std::vector<EmulatedPortBackend::Port> silent{{EmulatedPortBackend::devicePortName, nullptr}};
    connectBackend(std::make_unique<EmulatedPortBackend>(silent, silent));
    StandardOutputTrace traceOnly;
    EngineIo io(traceOnly);
    EngineIo posted(*UpdateProcessor::getInstance());

    std::vector<uint8_t> data(packetBytes, 0x5A);
    // Twice the raw size leaves room for the packed form, eight bytes for every seven, and for the
    // 1190 bytes sent below.
    std::vector<uint8_t> packed(2 * packetBytes);
    uint8_t reply[replyBufferSize] = {};
    const uint8_t acknowledgement[] = {0xF0, 0x7D, 0x23, 0x10, 0x20, 0x30, 0x05, 0x00, 0xF7};
    const juce::MidiMessage queued(acknowledgement, int(sizeof(acknowledgement)), 0.0);
    auto& midi = *MidiManager::getInstance();

    struct Row
    {
        const char* what;
        StepCost cost;
    };
    std::vector<Row> rows;
    rows.push_back({"pack 1024 bytes", timeStep(
                                           [&](int)
                                           {
                                               uint8_t sum = 0;
                                               packSevenBit(data.data(), packed.data(), packetBytes, &sum);
                                           })});
    rows.push_back({"send a 1190-byte packet (no device)",
                    timeStep([&](int) { io.sendExclusive(packed.data(), 1190); })});
    rows.push_back({"take a queued reply", timeStep(
                                               [&](int)
                                               {
                                                   // Each round queues one reply and takes it again, so
                                                   // the queue does not grow and the figure covers both
                                                   // halves.
                                                   midi.handleIncomingMidiMessage(nullptr, queued);
                                                   io.receiveExclusive(reply, replyBufferSize, 0);
                                               })});
    rows.push_back(
        {"packet's texts and progress, trace only", timeStep([&](int i) { packetOutputs(io, i); })});
    rows.push_back(
        {"packet's texts and progress, posted", timeStep([&](int i) { packetOutputs(posted, i); })});
    // Only every 16th round sleeps, 256 times in all, which keeps this row near half a second
    // instead of eight. The average is still taken over 4096 rounds, so both figures are
    // multiplied by 16 to give the cost of one sleep.
    rows.push_back({"sleep 2 ms", timeStep(
                                      [](int i)
                                      {
                                          if (i % 16 == 0)
                                              juce::Thread::sleep(2);
                                      })});
    rows.back().cost.wallUs *= 16;
    rows.back().cost.cpuUs *= 16;

    // Runs after the posted row has left its actions waiting. Only processor time is kept, since
    // the wall time would include the loop's idle waiting.
    const double dispatchStart = threadCpuMicroseconds();
    dispatchPendingMessages();
    // Added last, which leaves the sleep row second from the end, where pauseUs reads it; another
    // row after this one would shift that.
    rows.push_back({"message thread: the posted actions",
                    {0.0, (threadCpuMicroseconds() - dispatchStart) / stepRepetitions}});

    disconnectBackend();

    // Each step against the pause it must fit beside: the share of the 2 ms it takes.
    const double pauseUs = rows[rows.size() - 2].cost.wallUs;
    // The ratio uses the measured pause, not the nominal one: 21 us of processor time beside a
    // 2100 us pause gives 0.01.
    for (const auto& row : rows)
        context.report.addRow("steps", row.what, BenchReport::format("%.2f us cpu", row.cost.cpuUs),
                              BenchReport::format("%.0f us pause", pauseUs), row.cost.cpuUs / pauseUs,
                              BenchReport::format("%.2f us wall; each step alone, %d times in a row",
                                                  row.cost.wallUs, stepRepetitions));
}
