#include "ReportChoice.h"

#include "StandardStreams.h"

ReportChoice chooseReport(const NelUpdateRequest& request)
{
    ReportChoice choice;
    if (request.json)
        if ((choice.jsonStream = divertStandardOutputForJson()) != nullptr)
            return choice;

    // One terminal for both: the trace would land inside the lines drawn. It
    // stays in the log, unless asked for; then the lines make way for it.
    const bool oneTerminal = areOneTerminal(stdout, stderr);
    choice.redrawn = isTerminal(stderr);
    choice.terminalWidth = getTerminalWidth(stderr);
    choice.traceShown = !oneTerminal || request.trace;
    choice.traceSharesTerminal = oneTerminal && request.trace;
    return choice;
}
