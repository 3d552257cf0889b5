#include "BenchConnection.h"
#include "BenchSystemFile.h"
#include "Figures.h"
#include "PauseReference.h"
#include "UpdateRunner.h"

namespace
{
constexpr uint64_t scaleFileBytes[] = {64 * 1024, 1024 * 1024, 16 * 1024 * 1024};

struct ScalePoint
{
    bool valid = false;
    uint64_t bytes = 0;
    double perPacketUs = 0.0;
    double beyondPauseUs = 0.0;
};

ScalePoint measureSize(BenchContext& context, uint64_t bytes)
{
    BenchFileSpec spec;
    spec.dataBytes = bytes;
    const auto file = context.folder.getChildFile("scale.nlb");
    if (!writeBenchSystemFile(file, spec))
        return {};

    auto device = connectEmulatedDevice(benchDeviceBehaviour());
    if (device == nullptr)
        return {};

    const uint64_t packets = benchPacketCount(spec);
    PauseReference limit(packets, spec.blocks, 0);
    limit.startThread();
    const auto update = runMeasuredUpdate(file);
    limit.waitForThreadToExit(-1);
    disconnectBackend();

    ScalePoint point;
    point.valid = update.installed && device->getWrittenByteCount() == bytes;
    point.bytes = bytes;
    point.perPacketUs = update.wallMicroseconds / double(packets);
    point.beyondPauseUs = (update.wallMicroseconds - limit.getMicroseconds()) / double(packets);
    return point;
}
} // namespace

void runScaleFigure(BenchContext& context)
{
    std::string summary = "scale (time per packet against the smallest file, 1.00 is linear):";
    ScalePoint smallest;
    for (const auto size : scaleFileBytes)
    {
        const auto point = measureSize(context, context.scaled(size));
        if (smallest.bytes == 0)
            smallest = point;

        const double ratio = point.perPacketUs / smallest.perPacketUs;
        context.report.addRow(
            "5 scale", BenchReport::format("%llu KiB, one block", (unsigned long long)(point.bytes / 1024)),
            BenchReport::format("%.1f us/packet", point.perPacketUs),
            BenchReport::format("%.1f us/packet", smallest.perPacketUs), ratio,
            BenchReport::format("%.1f us/packet beyond its pause%s", point.beyondPauseUs,
                                point.valid ? "" : "; UPDATE FAILED"));
        summary += BenchReport::format(" %llu KiB %.3f;", (unsigned long long)(point.bytes / 1024), ratio);
    }
    summary.pop_back();
    context.report.addSummary(summary);
}
