/*
 * Compares the peak memory of a small and a large update, and of queues full of unread messages,
 * running each case in a fresh copy of this program so that one case's peak cannot carry over into
 * another. The parent writes the files, starts the children and turns their output into rows. A
 * child connects to a device in yet another process, runs its case and prints one line of names
 * and values. start launches the large update and finish collects it, so finish has to come
 * second.
 */
#include "BenchConnection.h"
#include "BenchSystemFile.h"
#include "DeviceHost.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "UpdateRunner.h"
#include "midi/MidiManager.h"

#include <thread>

namespace
{
constexpr uint64_t smallFileBytes = 1024 * 1024;
constexpr uint64_t largeFileBytes = 64 * 1024 * 1024;
constexpr uint32_t floodMessageBytes = 1300;
constexpr uint32_t floodCounts[] = {1000, 3000};
constexpr int floodArrivalLimitMs = 20000;
// After the last message has come, the input thread may still be finishing its append.
constexpr int floodSettleMs = 200;

/** What a child reports: its peak, and its resident memory around a flood. */
struct CaseResult
{
    // Stays false when the child could not be started or printed no result, so such a case is
    // reported as failed.
    bool valid = false;
    int64_t peakKiB = 0;
    int64_t beforeKiB = 0;
    int64_t afterKiB = 0;
};

// Reads pairs of a name and a value: "ok 1 peak 9000 before 0 after 0" gives a valid result with a
// peak of 9000 KiB. Unknown names are skipped, and values that are absent stay 0.
CaseResult parseCaseOutput(const juce::String& output)
{
    CaseResult result;
    const auto words = juce::StringArray::fromTokens(output.trim(), " ", "");
    for (int i = 0; i + 1 < words.size(); i += 2)
    {
        const auto value = words[i + 1].getLargeIntValue();
        if (words[i] == "ok")
            result.valid = value == 1;
        else if (words[i] == "peak")
            result.peakKiB = value;
        else if (words[i] == "before")
            result.beforeKiB = value;
        else if (words[i] == "after")
            result.afterKiB = value;
    }
    return result;
}

juce::StringArray caseCommand(const juce::StringArray& arguments)
{
    juce::StringArray command;
    command.add(juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName());
    command.add("--memory-case");
    command.addArray(arguments);
    return command;
}

CaseResult runChild(juce::ChildProcess& child)
{
    // Blocks until the child closes its output, which is also how finish waits for the large
    // update.
    return parseCaseOutput(child.readAllProcessOutput());
}

CaseResult runCaseNow(const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    // Only the standard output is captured, so error text cannot get between the pairs that
    // parseCaseOutput reads.
    if (!child.start(caseCommand(arguments), juce::ChildProcess::wantStdOut))
        return {};
    return runChild(child);
}

// The child's cases ---------------------------------------------------------

int printResult(FILE* results, bool ok, int64_t beforeKiB, int64_t afterKiB)
{
    // The names must match those in parseCaseOutput. The peak is read here, so it covers
    // everything the child has done so far, connecting included.
    std::fprintf(results, "ok %d peak %lld before %lld after %lld\n", ok ? 1 : 0,
                 (long long)peakResidentKiB(), (long long)beforeKiB, (long long)afterKiB);
    std::fflush(results);
    return ok ? 0 : 1;
}

// Runs one update in the child. The two zeros in its result stand where a flood reports its memory
// before and after; reportUpdates uses the peak alone.
int updateCase(const juce::File& file, FILE* results)
{
    DeviceHost host;
    if (!host.isRunning() || !connectBackend(std::make_unique<PipePortBackend>(host.getLink())))
        return printResult(results, false, 0, 0);

    const auto update = runMeasuredUpdate(file);
    // The ports close while host still exists, since its destructor closes the descriptors of the
    // link they use.
    disconnectBackend();
    return printResult(results, update.installed, 0, 0);
}

int floodCase(uint32_t count, uint32_t size, FILE* results)
{
    DeviceHost host;
    const auto link = host.getLink();
    if (!host.isRunning() || !connectBackend(std::make_unique<PipePortBackend>(link)))
        return printResult(results, false, 0, 0);

    // Taken once the connection stands, so that the growth shows the arriving messages and not the
    // cost of connecting.
    const int64_t before = currentResidentKiB();
    link->requestFlood(count, size);
    const auto deadline = juce::Time::getMillisecondCounter() + floodArrivalLimitMs;
    // Ends early when all messages have come. After 20 seconds the case goes on with what did
    // arrive and reports ok 0 along with its figures.
    while (link->delivered.load() < int64_t(count) && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(floodSettleMs));
    // Read before the ports close and with nothing having taken messages off the queue, so what
    // the queue kept is still in memory.
    const int64_t after = currentResidentKiB();
    const bool allCame = link->delivered.load() == int64_t(count);
    // The ports close, the queue keeps its messages until the process ends.
    MidiManager::getInstance()->closePorts();
    return printResult(results, allCame, before, after);
}
} // namespace

struct MemoryFigure::Impl
{
    // Held by reference, so the context must outlive the figure.
    BenchContext& context;
    juce::File smallFile;
    juce::File largeFile;
    juce::ChildProcess largeChild;
    // Tells finish whether there is a child to read from; it stays false if the file could not be
    // written or the child did not start.
    bool largeStarted = false;

    explicit Impl(BenchContext& contextToUse) : context(contextToUse) {}

    bool writeFile(const juce::File& file, uint64_t bytes)
    {
        // The other defaults stand: one block of varied data in 1024-byte packets, so bytes should
        // be a multiple of 1024.
        BenchFileSpec spec;
        spec.dataBytes = bytes;
        return writeBenchSystemFile(file, spec);
    }

    void reportUpdates(const CaseResult& small, const CaseResult& large)
    {
        const auto smallKiB = (unsigned long long)(context.scaled(smallFileBytes) / 1024);
        const auto largeKiB = (unsigned long long)(context.scaled(largeFileBytes) / 1024);
        // The update installs the image the check read, held whole: the file's
        // own size is expected. What is beyond it must not grow with the file.
        const double smallBeyond = double(small.peakKiB) - double(smallKiB);
        const double largeBeyond = double(large.peakKiB) - double(largeKiB);
        // With peaks of 9000 KiB for the 1024 KiB file and 73600 KiB for the 65536 KiB file, 7976
        // and 8064 KiB lie beyond the files, a ratio of 1.011. Dividing the raw peaks would give
        // about 8 and show only the difference in file size.
        const double ratio = largeBeyond / smallBeyond;
        context.report.addRow(
            "4 memory",
            BenchReport::format("peak beyond the file, %llu KiB update / %llu KiB", largeKiB, smallKiB),
            BenchReport::format("%.0f KiB", largeBeyond), BenchReport::format("%.0f KiB", smallBeyond), ratio,
            small.valid && large.valid
                ? BenchReport::format("peaks %lld and %lld KiB; device in a process of its own",
                                      (long long)large.peakKiB, (long long)small.peakKiB)
                : "UPDATE FAILED");
        context.report.addSummary(BenchReport::format(
            "memory (peak resident beyond the file's size, which the update holds whole; 1.00 is perfect): "
            "%llu KiB file %.3f of the %llu KiB file's (%.0f KiB against %.0f KiB; peaks %lld and %lld KiB)",
            largeKiB, ratio, smallKiB, largeBeyond, smallBeyond, (long long)large.peakKiB,
            (long long)small.peakKiB));
    }

    void reportFloods(const CaseResult& small)
    {
        std::string summary =
            BenchReport::format("memory with unread %u-byte messages queued:", floodMessageBytes);
        for (const auto count : floodCounts)
        {
            // Each count gets its own child, one after the other, so the larger flood does not
            // start from memory the smaller one left behind.
            const auto flood = runCaseNow({"flood", juce::String(count), juce::String(floodMessageBytes)});
            const double ratio = double(flood.peakKiB) / double(small.peakKiB);
            // Growth is the difference between two resident readings in the child, while the ratio
            // above it uses the peak of its whole run.
            const auto grown = flood.afterKiB - flood.beforeKiB;
            context.report.addRow("4 memory",
                                  BenchReport::format("peak with %u unread messages / update", count),
                                  BenchReport::format("%lld KiB", (long long)flood.peakKiB),
                                  BenchReport::format("%lld KiB", (long long)small.peakKiB), ratio,
                                  BenchReport::format("queue grew the process by %lld KiB%s",
                                                      (long long)grown, flood.valid ? "" : "; NOT ALL CAME"));
            summary += BenchReport::format(" %u sent: peak %.3f of the small update's, +%lld KiB;", count,
                                           ratio, (long long)grown);
        }
        // Drops the semicolon after the last flood, so the closing note follows directly.
        summary.pop_back();
        context.report.addSummary(summary + BenchReport::format(" (the queue holds at most %d)",
                                                                int(MidiManager::maxQueuedMessages)));
    }
};

MemoryFigure::MemoryFigure(BenchContext& context) : impl(std::make_unique<Impl>(context)) {}

// Defined here because the unique_ptr can only delete Impl where its type is complete.
MemoryFigure::~MemoryFigure() = default;

void MemoryFigure::start()
{
    impl->largeFile = impl->context.folder.getChildFile("memory-large.nlb");
    // The file is complete before the child that reads it starts.
    if (impl->writeFile(impl->largeFile, impl->context.scaled(largeFileBytes)))
        impl->largeStarted = impl->largeChild.start(
            caseCommand({"update", impl->largeFile.getFullPathName()}), juce::ChildProcess::wantStdOut);
}

void MemoryFigure::finish()
{
    impl->smallFile = impl->context.folder.getChildFile("memory-small.nlb");
    CaseResult small;
    if (impl->writeFile(impl->smallFile, impl->context.scaled(smallFileBytes)))
        small = runCaseNow({"update", impl->smallFile.getFullPathName()});

    // The small case has already run by now, so the wait for the large one delays only the report
    // and the floods.
    const CaseResult large = impl->largeStarted ? runChild(impl->largeChild) : CaseResult{};
    impl->reportUpdates(small, large);
    impl->reportFloods(small);
}

// Returns the child's exit code: 0 for success, 1 for a case that failed, 2 for arguments that fit
// no case. The parent goes by the printed "ok" value instead, so the last path prints one too.
int MemoryFigure::runCase(const juce::StringArray& arguments, FILE* results)
{
    if (arguments[0] == "update" && arguments.size() == 2)
        return updateCase(juce::File(arguments[1]), results);
    if (arguments[0] == "flood" && arguments.size() == 3)
        return floodCase(uint32_t(arguments[1].getIntValue()), uint32_t(arguments[2].getIntValue()), results);
    std::fprintf(results, "ok 0\n");
    return 2;
}
