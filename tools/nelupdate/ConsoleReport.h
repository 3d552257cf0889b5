#pragma once

#include "RunReport.h"

#include "engine/StandardOutputTrace.h"

#include <cstdio>
#include <mutex>

/** nelupdate's report for a person, on the stream given (standard error, so
    that standard output stays the trace). On a terminal one line is redrawn:
    the progress bar for the whole file and the window's status text; on
    anything else, plain lines: each new status text, and the progress at
    every tenth of the file. */
class ConsoleReport : public RunReport, private StandardOutputTrace::TerminalSharer
{
public:
    /** sharesTerminalWithTrace: the trace is shown on the terminal this
        report draws on, so the drawn line is cleared before each write of
        trace lines and drawn again after it. */
    ConsoleReport(std::FILE* stream, bool isTerminal, int terminalWidth,
                  bool sharesTerminalWithTrace = false);
    ~ConsoleReport() override;

    void setProgress(int value) override;
    void setProgressRange(int range) override;
    void setMainText(const juce::String& text) override;
    void setMessageText(const juce::String& text) override;
    /** On a terminal the drawn line counts the seconds; elsewhere a line every few seconds. */
    void setVerifyingSeconds(int seconds) override;

    void reportCheck(const DeviceCheckOutcome& outcome) override;
    void reportResult(NelUpdateExit exit, const juce::String& text,
                      const juce::String& outcome = {}) override;

private:
    void aroundTraceWrite(const std::function<void()>& writeTrace) override;

    // Each with the terminal's lock held.
    void printLine(const juce::String& line);
    void redraw();
    void endDrawnLine();
    void printTenth();

    juce::String describeSystemFile(const DeviceCheckOutcome& outcome) const;
    double secondsSinceStart() const;

    std::FILE* stream;
    bool terminal;
    int width;
    bool sharesTerminal;
    // Whatever goes to the stream, from the update thread, the main thread or
    // the trace writer's thread, one at a time.
    std::mutex terminalLock;
    int64_t progress = 0;
    int64_t range = 0;
    double startMs = 0.0;
    int lastTenth = -1;
    bool lineDrawn = false;
    juce::String drawnLine;
    bool checkReported = false;
    juce::String lastPrinted;
};
