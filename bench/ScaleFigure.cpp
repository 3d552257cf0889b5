#include "BenchConnection.h"
#include "BenchSystemFile.h"
#include "Figures.h"
#include "PauseReference.h"
#include "UpdateRunner.h"

namespace
{
// The smallest update takes over 2 s (1024 packets); each size runs beside a
// reference of its own pauses, so that the machine's load, which differs from
// one run to the next, divides out of the figure.
constexpr uint64_t scaleFileBytes[] = {1024 * 1024, 4 * 1024 * 1024, 16 * 1024 * 1024};

struct ScalePoint
{
    bool valid = false;
    uint64_t bytes = 0;
    double perPacketUs = 0.0;
    double beyondPauseUs = 0.0;
    /** The pauses' time under the same load over the update's time. */
    double pace = 0.0;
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
    point.pace = limit.getMicroseconds() / update.wallMicroseconds;
    return point;
}
} // namespace

void runScaleFigure(BenchContext& context)
{
    std::string summary = "scale (time per packet against its own run's pauses, over the smallest file's; "
                          "1.00 is linear, above is growth):";
    ScalePoint smallest;
    for (const auto size : scaleFileBytes)
    {
        const auto point = measureSize(context, context.scaled(size));
        if (smallest.bytes == 0)
            smallest = point;

        // A ratio of two paces, each near 1: a cost that grows with the file
        // shows as the larger file's pace falling behind, while the noise of
        // one run moves the figure by its own few per cent only. (The
        // difference of a run's time and its pauses, per packet, is a small
        // remainder of two long times: a few per cent of noise in either
        // swings it by half.)
        const double ratio = smallest.pace / point.pace;
        context.report.addRow(
            "5 scale", BenchReport::format("%llu KiB, one block", (unsigned long long)(point.bytes / 1024)),
            BenchReport::format("pace %.3f", point.pace), BenchReport::format("pace %.3f", smallest.pace),
            ratio,
            BenchReport::format("%.1f us/packet in all, %.1f us beyond its pause%s", point.perPacketUs,
                                point.beyondPauseUs, point.valid ? "" : "; UPDATE FAILED"));
        summary += BenchReport::format(" %llu KiB %.3f;", (unsigned long long)(point.bytes / 1024), ratio);
    }
    summary.pop_back();
    context.report.addSummary(summary);
}
