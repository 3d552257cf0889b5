#include "BenchConnection.h"
#include "BenchSystemFile.h"
#include "Figures.h"
#include "PauseReference.h"
#include "UpdateRunner.h"

namespace
{
// The smallest update takes over 2 s (1024 packets), so that the machine's
// noise in a short run cannot pass for growth.
constexpr uint64_t scaleFileBytes[] = {1024 * 1024, 4 * 1024 * 1024, 16 * 1024 * 1024};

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
    auto update = runMeasuredUpdate(file);
    limit.waitForThreadToExit(-1);
    update.discountThread(limit.getThreadName().toStdString(), limit.getCpuMicroseconds());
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
    std::string summary = "scale (the tool's time per packet beyond its pause, against the smallest file's; "
                          "1.00 is linear, below is better):";
    ScalePoint smallest;
    for (const auto size : scaleFileBytes)
    {
        const auto point = measureSize(context, context.scaled(size));
        if (smallest.bytes == 0)
            smallest = point;

        // Beyond the pauses, so that a cost growing faster than the file is not
        // hidden behind the 2 ms that every packet waits anyway.
        const double ratio = point.beyondPauseUs / smallest.beyondPauseUs;
        context.report.addRow(
            "5 scale", BenchReport::format("%llu KiB, one block", (unsigned long long)(point.bytes / 1024)),
            BenchReport::format("%.1f us/packet", point.beyondPauseUs),
            BenchReport::format("%.1f us/packet", smallest.beyondPauseUs), ratio,
            BenchReport::format("beyond its pause; %.1f us/packet in all%s", point.perPacketUs,
                                point.valid ? "" : "; UPDATE FAILED"));
        summary += BenchReport::format(" %llu KiB %.3f;", (unsigned long long)(point.bytes / 1024), ratio);
    }
    summary.pop_back();
    context.report.addSummary(summary);
}
