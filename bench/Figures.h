#pragma once

#include "BenchReport.h"

#include <juce_core/juce_core.h>

#include <memory>

/** What every figure needs: where to report, where to put its files, and
    whether to run the short version (a check of the harness, not a figure). */
struct BenchContext
{
    BenchReport& report;
    juce::File folder;
    bool quick = false;

    /** Sizes in the short version are this much smaller. */
    uint64_t scaled(uint64_t bytes) const { return quick ? bytes / 16 : bytes; }
};

// 1: wall time of updates against the pauses the sequence must make.
void runPaceFigure(BenchContext& context);
// 2: processor use while the device is slow, against a loop that polls without pause.
void runProcessorFigure(BenchContext& context);
// 3: from the device's input thread appending a reply to the engine having taken it.
void runLatencyFigure(BenchContext& context);
// Where the tool's time per packet goes: each step on its own, without a device.
void runStepCosts(BenchContext& context);
// 5: time per packet for growing files.
void runScaleFigure(BenchContext& context);

// 4: peak resident memory of updates and of a full queue, each in a fresh
// process of its own with the device in yet another one.
class MemoryFigure
{
public:
    explicit MemoryFigure(BenchContext& context);
    ~MemoryFigure();

    /** Starts the long case in the background, so that it runs beside the other figures. */
    void start();
    /** Runs the short cases, waits for the long one and reports. */
    void finish();

    /** The child's side: argument list after "--memory-case". */
    static int runCase(const juce::StringArray& arguments, FILE* results);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
