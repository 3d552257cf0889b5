/*
 * Measures how much of a processor core is used while waiting for a slow device. One run is a real
 * update against an emulated device that delays its data acknowledgements, with processor time
 * split between the product's threads and the harness's. The other sends identity requests and
 * polls for each delayed reply, as the costly reference. Both give processor time over wall time,
 * and the report sets the product, the harness and the whole process against the same reference.
 */
#include "BenchConnection.h"
#include "BenchRequests.h"
#include "BenchSystemFile.h"
#include "BusyPollReceiver.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "UpdateRunner.h"
#include "engine/EngineIo.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/StandardOutputTrace.h"

namespace
{
constexpr uint64_t slowFileBytes = 128 * 1024;
constexpr int slowAcknowledgementMs = 20;
// At 20 ms per reply, 64 exchanges keep the reference running for about 1.3 s.
constexpr int referenceExchanges = 64;

struct Use
{
    // The results below fill this struct by position, so the order of its fields must match
    // theirs.
    bool valid = false;
    double wallUs = 0.0;
    /** The whole process: the product's threads and the harness's. */
    double coreShare = 0.0;
    /** The product's threads only, the emulated device's work in the sends left out. */
    double productCoreShare = 0.0;
    double harnessCoreShare = 0.0;
    std::string productThreads;
    std::string harnessThreads;
    std::string breakdown;
};

Use measureUpdate(BenchContext& context)
{
    BenchFileSpec spec;
    // Keeps a scaled-down run from becoming too short to measure: a scaled size of 8 KiB is raised
    // to 16 KiB, while 128 KiB stays as it is.
    spec.dataBytes = context.scaled(slowFileBytes) < 16 * 1024 ? 16 * 1024 : context.scaled(slowFileBytes);
    const auto file = context.folder.getChildFile("slow.nlb");
    if (!writeBenchSystemFile(file, spec))
        return {};

    auto behaviour = benchDeviceBehaviour();
    // The delay on the data step makes waiting the larger part of the run, which is the state this
    // figure is about.
    Fault slow;
    slow.step = DeviceStep::data;
    slow.index = -1;
    slow.kind = FaultKind::delayMs;
    slow.value = slowAcknowledgementMs;
    behaviour.faults.push_back(slow);
    std::shared_ptr<PortMeter> meter;
    auto device = connectEmulatedDevice(behaviour, &meter);
    if (device == nullptr)
        return {};

    auto update = runMeasuredUpdate(file);
    disconnectBackend();
    // Must come before the shares are computed: it moves the device's work inside the sends from
    // the product's side to the harness's.
    update.separateDeviceSends(meter->sendCpuMicroseconds.load());
    const double packets = double(benchPacketCount(spec));
    const double wall = update.wallMicroseconds;
    // Success needs the full byte count on the device as well as the update's own word. The shares
    // are processor time over wall time: 50000 us used in 2000000 us is 0.025 of a core.
    return {update.installed && device->getWrittenByteCount() == spec.dataBytes,
            wall,
            update.cpuMicroseconds / wall,
            update.productCpuMicroseconds() / wall,
            update.harnessCpuMicroseconds() / wall,
            update.namesOf(false),
            update.namesOf(true),
            update.describeCpuPerPacket(packets)};
}

Use measureBusyPolling()
{
    auto behaviour = benchDeviceBehaviour();
    // Here the delay applies to the device's replies in general, as the reference sends identity
    // requests and no data packets.
    behaviour.replyDelayMs = slowAcknowledgementMs;
    auto device = connectEmulatedDevice(behaviour);
    if (device == nullptr)
        return {};

    uint8_t request[benchRequestCapacity] = {};
    uint8_t reply[replyBufferSize] = {};
    const int requestLength = buildBenchIdentityRequest(request);
    int answered = 0;
    StandardOutputTrace trace;
    EngineIo io(trace);

    // Taken after the connection and buffers are ready, so that setting up does not count.
    const double wallStart = nowMicroseconds();
    const double cpuStart = processCpuMicroseconds();
    for (int i = 0; i < referenceExchanges; ++i)
        if (io.sendExclusive(request, requestLength) &&
            receiveBusyPolling(reply, replyBufferSize, acknowledgementLimitMs) > 0)
            ++answered;
    const double wall = nowMicroseconds() - wallStart;
    const double cpu = processCpuMicroseconds() - cpuStart;
    disconnectBackend();
    // The threads are not told apart here: the product's share equals the whole process's, and the
    // harness's is 0.
    return {answered == referenceExchanges, wall, cpu / wall, cpu / wall, 0.0, "the whole process", {}, {}};
}
} // namespace

void runProcessorFigure(BenchContext& context)
{
    const auto engine = measureUpdate(context);
    const auto polling = measureBusyPolling();
    // If both runs fail, only the update's failure is named.
    const char* failed = engine.valid ? (polling.valid ? "" : "; REFERENCE FAILED") : "; UPDATE FAILED";

    // The ratio is the update's share over the reference's, so lower is better: 0.02 of a core
    // against 1.0 gives 0.02.
    context.report.addRow(
        "2 cpu",
        BenchReport::format("update, %d ms per acknowledgement: the product's threads",
                            slowAcknowledgementMs),
        BenchReport::format("%.4f core", engine.productCoreShare),
        BenchReport::format("%.4f core", polling.coreShare), engine.productCoreShare / polling.coreShare,
        BenchReport::format("counts %s (the emulated device's work in the sends left out); reference: %d "
                            "replies polled without pause; %s%s",
                            engine.productThreads.c_str(), referenceExchanges, engine.breakdown.c_str(),
                            failed));
    context.report.addRow("2 cpu", "the same, the harness's threads apart",
                          BenchReport::format("%.4f core", engine.harnessCoreShare),
                          BenchReport::format("%.4f core", polling.coreShare),
                          engine.harnessCoreShare / polling.coreShare,
                          BenchReport::format("counts %s", engine.harnessThreads.c_str()));
    context.report.addRow(
        "2 cpu", "the same, the whole process", BenchReport::format("%.4f core", engine.coreShare),
        BenchReport::format("%.4f core", polling.coreShare), engine.coreShare / polling.coreShare,
        "counts every thread: the product's and the harness's");
    context.report.addSummary(BenchReport::format(
        "processor use while waiting (CPU time / wall time, 0 is perfect): the product's threads %.4f of a "
        "core (%s), the harness's %.4f (%s), the whole process %.4f; busy-poll reference %.4f%s",
        engine.productCoreShare, engine.productThreads.c_str(), engine.harnessCoreShare,
        engine.harnessThreads.c_str(), engine.coreShare, polling.coreShare, failed));
}
