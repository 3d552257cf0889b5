#include "BenchConnection.h"
#include "BenchRequests.h"
#include "BenchSystemFile.h"
#include "BusyPollReceiver.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "UpdateRunner.h"
#include "engine/EngineIo.h"
#include "engine/StandardOutputTrace.h"

namespace
{
constexpr uint64_t slowFileBytes = 128 * 1024;
constexpr int slowAcknowledgementMs = 20;
constexpr int referenceExchanges = 64;
constexpr uint32_t referenceTimeLimitMs = 5000;

struct Use
{
    bool valid = false;
    double wallUs = 0.0;
    double coreShare = 0.0;
    /** Without the emulated device's thread and its work inside the tool's sends. */
    double toolCoreShare = 0.0;
    std::string breakdown;
};

Use measureUpdate(BenchContext& context)
{
    BenchFileSpec spec;
    spec.dataBytes = context.scaled(slowFileBytes) < 16 * 1024 ? 16 * 1024 : context.scaled(slowFileBytes);
    const auto file = context.folder.getChildFile("slow.nlb");
    if (!writeBenchSystemFile(file, spec))
        return {};

    auto behaviour = benchDeviceBehaviour();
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

    const auto update = runMeasuredUpdate(file);
    disconnectBackend();
    const double packets = double(benchPacketCount(spec));
    const double deviceCpu = meter->sendCpuMicroseconds.load();
    const auto deviceThread = update.cpuByThread.find(unnamedThreadRole);
    const double deviceThreadCpu = deviceThread != update.cpuByThread.end() ? deviceThread->second : 0.0;
    return {update.installed && device->getWrittenByteCount() == spec.dataBytes, update.wallMicroseconds,
            update.cpuMicroseconds / update.wallMicroseconds,
            (update.cpuMicroseconds - deviceCpu - deviceThreadCpu) / update.wallMicroseconds,
            update.describeCpuPerPacket(packets) +
                BenchReport::format(", of the update thread's the device's work in sends %.1f us",
                                    deviceCpu / packets)};
}

Use measureBusyPolling()
{
    auto behaviour = benchDeviceBehaviour();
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

    const double wallStart = nowMicroseconds();
    const double cpuStart = processCpuMicroseconds();
    for (int i = 0; i < referenceExchanges; ++i)
        if (io.sendExclusive(request, requestLength) &&
            receiveBusyPolling(reply, replyBufferSize, referenceTimeLimitMs) > 0)
            ++answered;
    const double wall = nowMicroseconds() - wallStart;
    const double cpu = processCpuMicroseconds() - cpuStart;
    disconnectBackend();
    return {answered == referenceExchanges, wall, cpu / wall, cpu / wall, {}};
}
} // namespace

void runProcessorFigure(BenchContext& context)
{
    const auto engine = measureUpdate(context);
    const auto polling = measureBusyPolling();
    const char* failed = engine.valid ? (polling.valid ? "" : "; REFERENCE FAILED") : "; UPDATE FAILED";

    context.report.addRow(
        "2 cpu", BenchReport::format("update, %d ms per acknowledgement", slowAcknowledgementMs),
        BenchReport::format("%.4f core", engine.coreShare),
        BenchReport::format("%.4f core", polling.coreShare), engine.coreShare / polling.coreShare,
        BenchReport::format("reference: %d replies polled without pause; %s%s", referenceExchanges,
                            engine.breakdown.c_str(), failed));
    context.report.addRow("2 cpu", "the same without the emulated device's work",
                          BenchReport::format("%.4f core", engine.toolCoreShare),
                          BenchReport::format("%.4f core", polling.coreShare),
                          engine.toolCoreShare / polling.coreShare,
                          "its thread and its share of the sends left out");
    context.report.addSummary(BenchReport::format(
        "processor use while waiting (process CPU time / wall time, 0 is perfect): update %.4f of a core "
        "(%.4f without the emulated device's work), busy-poll reference %.4f%s",
        engine.coreShare, engine.toolCoreShare, polling.coreShare, failed));
}
