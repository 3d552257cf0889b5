#include "BenchConnection.h"
#include "BenchRequests.h"
#include "BenchSystemFile.h"
#include "BusyPollReceiver.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "UpdateRunner.h"
#include "engine/EngineIo.h"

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
    auto device = connectEmulatedDevice(behaviour);
    if (device == nullptr)
        return {};

    const auto update = runMeasuredUpdate(file);
    disconnectBackend();
    return {update.installed && device->getWrittenByteCount() == spec.dataBytes, update.wallMicroseconds,
            update.cpuMicroseconds / update.wallMicroseconds,
            update.describeCpuPerPacket(double(benchPacketCount(spec)))};
}

Use measureBusyPolling()
{
    auto behaviour = benchDeviceBehaviour();
    behaviour.replyDelayMs = slowAcknowledgementMs;
    auto device = connectEmulatedDevice(behaviour);
    if (device == nullptr)
        return {};

    uint8_t request[16] = {};
    uint8_t reply[replyBufferSize] = {};
    const int requestLength = buildBenchIdentityRequest(request);
    int answered = 0;

    const double wallStart = nowMicroseconds();
    const double cpuStart = processCpuMicroseconds();
    for (int i = 0; i < referenceExchanges; ++i)
        if (sendExclusive(request, requestLength) &&
            receiveBusyPolling(reply, replyBufferSize, referenceTimeLimitMs) > 0)
            ++answered;
    const double wall = nowMicroseconds() - wallStart;
    const double cpu = processCpuMicroseconds() - cpuStart;
    disconnectBackend();
    return {answered == referenceExchanges, wall, cpu / wall, {}};
}
} // namespace

void runProcessorFigure(BenchContext& context)
{
    const auto engine = measureUpdate(context);
    const auto polling = measureBusyPolling();

    context.report.addRow(
        "2 cpu", BenchReport::format("update, %d ms per acknowledgement", slowAcknowledgementMs),
        BenchReport::format("%.4f core", engine.coreShare),
        BenchReport::format("%.4f core", polling.coreShare), engine.coreShare / polling.coreShare,
        BenchReport::format("reference: %d replies polled without pause; %s%s%s", referenceExchanges,
                            engine.breakdown.c_str(), engine.valid ? "" : "; UPDATE FAILED",
                            polling.valid ? "" : "; REFERENCE FAILED"));
    context.report.addSummary(BenchReport::format(
        "processor use while waiting (process CPU time / wall time, 0 is perfect): update %.4f of a core, "
        "busy-poll reference %.4f",
        engine.coreShare, polling.coreShare));
}
