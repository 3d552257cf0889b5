#pragma once

#include "NelUpdateCommandLine.h"

#include <cstdio>

/** Where a run tells what it does, as the request and the streams decide:
    one device's run and install --all choose alike. */
struct ReportChoice
{
    /** The stream for JSON lines (standard output, kept, with standard output
        itself now standard error's); null: lines for a person on standard error. */
    std::FILE* jsonStream = nullptr;
    /** Standard error is a terminal: its lines are drawn over again. */
    bool redrawn = false;
    int terminalWidth = 80;
    /** The trace is shown on standard output. */
    bool traceShown = true;
    /** The trace is shown on the terminal the lines are drawn on: they make way for each trace line. */
    bool traceSharesTerminal = false;
};

/** With --json, standard output diverted for the JSON lines (see
    divertStandardOutputForJson); otherwise, or when it cannot be, lines for a
    person, the trace kept off a terminal they share unless --trace asks for it. */
ReportChoice chooseReport(const NelUpdateRequest& request);
