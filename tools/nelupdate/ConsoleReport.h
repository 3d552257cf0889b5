#pragma once

#include "RunReport.h"

#include <cstdio>

/** nelupdate's report for a person, on the stream given (standard error, so
    that standard output stays the trace). On a terminal one line is redrawn:
    the progress bar for the whole file and the window's status text; on
    anything else, plain lines: each new status text, and the progress at
    every tenth of the file. */
class ConsoleReport : public RunReport
{
public:
    ConsoleReport(std::FILE* stream, bool isTerminal, int terminalWidth);

    void setProgress(int value) override;
    void setProgressRange(int range) override;
    void setMainText(const juce::String& text) override;
    void setMessageText(const juce::String& text) override;

    void reportCheck(const DeviceCheckOutcome& outcome) override;
    void reportResult(NelUpdateExit exit, const juce::String& text) override;

private:
    void printLine(const juce::String& line);
    void redraw();
    void endDrawnLine();
    double secondsSinceStart() const;

    std::FILE* stream;
    bool terminal;
    int width;
    int64_t progress = 0;
    int64_t range = 0;
    double startMs = 0.0;
    int lastTenth = -1;
    bool lineDrawn = false;
    juce::String lastPrinted;
};
