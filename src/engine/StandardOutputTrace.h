#pragma once

#include "engine/EngineOutputs.h"

/** The product's trace: every trace line of its check and its updates reaches
    standard output through write() and nowhere else, and from there the log
    of the run (RunLog::getCurrent()), when there is one. As outputs, it keeps the trace and lets
    every other output go: the start-up check shows its outcome instead. */
class StandardOutputTrace : public EngineOutputs
{
public:
    /** Writes the line and its line end, and flushes; then hands the line to
        the run's log. */
    static void write(const std::string& line);

    void setProgress(int) override {}
    void setProgressRange(int) override {}
    void setMainText(const juce::String&) override {}
    void setMessageText(const juce::String&) override {}
    void writeTraceLine(const std::string& line) override { write(line); }
};
