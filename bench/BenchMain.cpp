#include "DeviceHost.h"
#include "Figures.h"
#include "ProcessMeter.h"
#include "engine/ProgramSetup.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

// The benchmarks of the update: pace, processor use, reply latency, memory
// and scale, each against a reference measured in the same run.
//
//   nel_bench            every figure
//   nel_bench --quick    every figure on small files: a check of the harness
//   nel_bench --only pace|cpu|latency|steps|memory|scale   one figure (with --quick too)

namespace
{
/** Reads whatever comes down the pipe and drops it, as a terminal would take
    the lines without making the writer wait. */
void readForEver(int pipeEnd)
{
    juce::Thread::setCurrentThreadName(traceReaderRole);
    char bytes[65536];
    for (;;)
    {
        const auto taken = ::read(pipeEnd, bytes, sizeof(bytes));
        if (taken == 0 || (taken < 0 && errno != EINTR))
            return;
    }
}

/** The figures go to the original standard output; the engine's trace lines
    (two per packet) go down a pipe that a thread of its own reads, as a user's
    terminal takes the product's trace. */
FILE* takeResultsStream()
{
    const int results = ::dup(STDOUT_FILENO);
    int trace[2] = {-1, -1};
    if (results < 0 || ::pipe(trace) != 0)
        return stdout;
    std::fflush(stdout);
    ::dup2(trace[1], STDOUT_FILENO);
    ::close(trace[1]);
    std::thread([reading = trace[0]] { readForEver(reading); }).detach();
    return ::fdopen(results, "w");
}

juce::File makeWorkFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("nel-bench-" + juce::String(juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

int runFigures(FILE* results, bool quick, const juce::String& only)
{
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == name; };
    BenchReport report(results);
    const auto folder = makeWorkFolder();
    BenchContext context{report, folder, quick};
    if (quick)
        std::fprintf(results, "Quick run: files are 16 times smaller; the figures check the harness only.\n");
    report.printHeader();

    MemoryFigure memory(context);
    if (wanted("memory"))
        memory.start();
    if (wanted("pace"))
        runPaceFigure(context);
    if (wanted("cpu"))
        runProcessorFigure(context);
    if (wanted("latency"))
        runLatencyFigure(context);
    if (wanted("steps"))
        runStepCosts(context);
    if (wanted("scale"))
        runScaleFigure(context);
    if (wanted("memory"))
        memory.finish();

    report.printSummaries();
    folder.deleteRecursively();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--device-host") == 0)
        return DeviceHost::serve(std::atoi(argv[2]), std::atoi(argv[3]));

    FILE* results = takeResultsStream();
    const juce::ScopedJuceInitialiser_GUI juce;
    // The product's set-up; each figure then connects the ports it measures.
    const ProgramSetup setup;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(argv[i]);

    if (arguments[0] == "--memory-case")
    {
        arguments.remove(0);
        return MemoryFigure::runCase(arguments, results);
    }
    const int onlyIndex = arguments.indexOf("--only");
    return runFigures(results, arguments.contains("--quick"),
                      onlyIndex >= 0 ? arguments[onlyIndex + 1] : juce::String());
}
