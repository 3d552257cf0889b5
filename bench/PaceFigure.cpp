/*
 * Compares the duration of whole updates with the pauses they cannot avoid. Each case in the table
 * writes a file, connects an emulated device with matching behaviour and runs the update while a
 * PauseReference thread sleeps the same pauses under the same load. The reference's time over the
 * update's is the pace, and the port meter tells how much of the rest belongs to the device. Each
 * measured case adds a report row, and all cases share one summary line.
 */
#include "BenchConnection.h"
#include "BenchSystemFile.h"
#include "Figures.h"
#include "PauseReference.h"
#include "SlowDisk.h"
#include "UpdateRunner.h"

#include <vector>

namespace
{
constexpr uint64_t paceFileBytes = 4 * 1024 * 1024;
// An owner's spinning disk or slow laptop SSD: each fsync takes this long.
constexpr int slowDiskFsyncMs = 10;
constexpr uint64_t slowDiskFileBytes = 1024 * 1024;
constexpr int paceBlocks = 4;
constexpr uint32_t paceCompletionWaitMs = 100;

struct PaceCase
{
    const char* name;
    bool fillPackets;
    bool deferredWriting;
    /** False: nobody takes the texts and progress (see runUpdateWithoutOutputs). */
    bool windowOutputs = true;
    /** True: the run log's disk is slow (see SlowDisk), on a smaller file. */
    bool slowDisk = false;
};

// Fields left out keep their defaults, so the first three rows have window outputs on and the slow
// disk off.
const PaceCase paceCases[] = {
    {"data packets", false, false},
    {"fill packets (mostly 0xFF)", true, false},
    {"deferred writing", false, true},
    {"data packets, no window outputs", false, false, false},
    {"data packets, log on a slow disk (fsync +10 ms)", false, false, true, true},
};

struct PaceResult
{
    // Stays false when a case returns early, so a default result reads as a failure with a ratio
    // of 0.
    bool valid = false;
    double ratio = 0.0;
    double overheadPerPacketUs = 0.0;
    double devicePerPacketUs = 0.0;
    /** limit / the update's time without the emulated device's share: the product's pace. */
    double productRatio = 0.0;
};

/** The device really holds the file: every byte written, nothing found wrong. */
bool deviceHoldsFile(const EmulatedDevice& device, const BenchFileSpec& spec)
{
    return device.getProblems().isEmpty() && device.getWrittenByteCount() == spec.dataBytes;
}

PaceResult measureCase(BenchContext& context, const PaceCase& paceCase)
{
    BenchFileSpec spec;
    spec.dataBytes = context.scaled(paceCase.slowDisk ? slowDiskFileBytes : paceFileBytes);
    spec.blocks = paceBlocks;
    spec.mostlyErased = paceCase.fillPackets;
    spec.completionWaitMs = paceCompletionWaitMs;
    const auto file = context.folder.getChildFile("pace.nlb");
    if (!writeBenchSystemFile(file, spec))
        return {};

    auto behaviour = benchDeviceBehaviour();
    behaviour.acceptsFillPackets = paceCase.fillPackets;
    behaviour.deferredWriting = paceCase.deferredWriting;
    std::shared_ptr<PortMeter> meter;
    // The connection hands back the meter of its ports here; it is read only after the update has
    // ended.
    auto device = connectEmulatedDevice(behaviour, &meter);
    if (device == nullptr)
        return {};

    const uint64_t packets = benchPacketCount(spec);
    PauseReference limit(packets, spec.blocks, spec.completionWaitMs);
    // The delay is set after the last early return and put back to 0 below, so that one case
    // cannot slow the next.
    SlowDisk::setFsyncDelayMs(paceCase.slowDisk ? slowDiskFsyncMs : 0);
    // Started right before the update, so that both meet the same machine load.
    limit.startThread();
    auto update = paceCase.windowOutputs ? runMeasuredUpdate(file) : runUpdateWithoutOutputs(file);
    // -1 waits without a time limit. The reference's figures are written at the end of its run and
    // may be read only after this.
    limit.waitForThreadToExit(-1);
    SlowDisk::setFsyncDelayMs(0);
    // The reference ran as a thread of this same process, so its processor time has to come out of
    // the update's account.
    update.discountThread(limit.getThreadName().toStdString(), limit.getCpuMicroseconds());
    disconnectBackend();
    // The emulated device works inside the update thread's sends; this moves that time out of the
    // thread's figure.
    update.separateDeviceSends(meter->sendCpuMicroseconds.load());

    PaceResult result;
    result.valid = update.installed && deviceHoldsFile(*device, spec);
    // With a limit of 9000 ms, an update of 10000 ms and 4000 packets, the ratio is 0.9 and the
    // overhead 250 us per packet. If the device takes 150 us per packet, 600 ms in all, the
    // product's ratio is 9000 / 9400, about 0.957.
    result.ratio = limit.getMicroseconds() / update.wallMicroseconds;
    result.overheadPerPacketUs = (update.wallMicroseconds - limit.getMicroseconds()) / double(packets);
    // The emulated device's share: from each send's start to its answer's
    // hand-over. A real device's would be its own, and different.
    result.devicePerPacketUs = meter->answerWallMicroseconds.load() / double(packets);
    result.productRatio =
        limit.getMicroseconds() / (update.wallMicroseconds - result.devicePerPacketUs * double(packets));

    context.report.addRow(
        "1 pace",
        BenchReport::format("%s, %llu KiB, %d blocks", paceCase.name,
                            (unsigned long long)(spec.dataBytes / 1024), spec.blocks),
        BenchReport::format("%.0f ms", update.wallMicroseconds / 1000.0),
        BenchReport::format("%.0f ms", limit.getMicroseconds() / 1000.0), result.ratio,
        BenchReport::format(
            "%.1f us/packet beyond its pause, %.1f us of it the emulated device's (the product's share: "
            "%.3f); "
            "the reference %.1f %% beyond the pauses on paper, against which %.3f; %llu fsync; %s%s",
            result.overheadPerPacketUs, result.devicePerPacketUs, result.productRatio,
            100.0 * (limit.getMicroseconds() / limit.getNominalMicroseconds() - 1.0),
            limit.getNominalMicroseconds() / update.wallMicroseconds, (unsigned long long)update.fsyncs,
            update.describeCpuPerPacket(double(packets)).c_str(), result.valid ? "" : "; UPDATE FAILED"));
    return result;
}
} // namespace

void runPaceFigure(BenchContext& context)
{
    std::string summary = "pace (limit / actual, 1.00 is perfect):";
    for (const auto& paceCase : paceCases)
    {
        // A case that could not write its file or connect adds no report row, but still appears in
        // the summary with zeros and FAILED.
        const auto result = measureCase(context, paceCase);
        summary +=
            BenchReport::format(" %s %.3f (%.1f us/packet beyond its pause, %.1f us of it the emulated "
                                "device's; the product's share %.3f)%s;",
                                paceCase.name, result.ratio, result.overheadPerPacketUs,
                                result.devicePerPacketUs, result.productRatio, result.valid ? "" : " FAILED");
    }
    // Each case ends its text with a semicolon; this removes the last one.
    summary.pop_back();
    context.report.addSummary(summary);
}
