#include "ConsoleReport.h"

#include "ProgressLine.h"

namespace
{
constexpr int barWidth = 20;
// Below this width the bar is half as long, to leave room for the status text.
constexpr int fullBarWidth = 100;
constexpr int smallestWidth = 40;

juce::String describePort(const ChosenPort& port)
{
    if (port.index < 0)
        return "(none)";

    return juce::String(port.index) + "  " + port.name;
}
} // namespace

ConsoleReport::ConsoleReport(std::FILE* target, bool isTerminal, int terminalWidth)
    : stream(target), terminal(isTerminal), width(juce::jmax(terminalWidth, smallestWidth))
{
}

void ConsoleReport::printLine(const juce::String& line)
{
    endDrawnLine();
    std::fprintf(stream, "%s\n", line.toRawUTF8());
    std::fflush(stream);
    lastPrinted = line;
}

void ConsoleReport::endDrawnLine()
{
    if (!lineDrawn)
        return;

    std::fputc('\n', stream);
    lineDrawn = false;
}

double ConsoleReport::secondsSinceStart() const
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

void ConsoleReport::redraw()
{
    const auto line = formatFittedProgressLine(progress, range, secondsSinceStart(),
                                               width >= fullBarWidth ? barWidth : barWidth / 2,
                                               getBlockAt(progress), getBlockCount(), lastMessageText, width);
    std::fprintf(stream, "\r\033[K%s", line.toRawUTF8());
    std::fflush(stream);
    lineDrawn = true;
}

void ConsoleReport::setProgressRange(int newRange)
{
    range = newRange;
    progress = 0;
    lastTenth = -1;
    startMs = juce::Time::getMillisecondCounterHiRes();
}

void ConsoleReport::setProgress(int value)
{
    progress = value;
    if (terminal)
        return redraw();

    const int tenth = getProgressPercent(progress, range) / 10;
    if (tenth == lastTenth)
        return;

    lastTenth = tenth;
    auto line = "progress: " + juce::String(tenth * 10) + "%  " + formatByteCount(progress) + " / " +
                formatByteCount(range);
    const auto position = formatBlockPosition(getBlockAt(progress), getBlockCount());
    if (position.isNotEmpty())
        line << "  " << position;
    printLine(line);
}

void ConsoleReport::setMainText(const juce::String& text)
{
    // The window keeps its main text out of sight; the status text says as much.
    lastMainText = text;
}

void ConsoleReport::setMessageText(const juce::String& text)
{
    const bool changed = text != lastMessageText;
    lastMessageText = text;
    // On a terminal the bar's line shows the text once the bar is there; a
    // text that comes before it ("File Open Error") gets a line of its own.
    // Elsewhere the update's texts come a dozen a second: its lines are the
    // tenths, and the result says why it ended.
    if (terminal && lineDrawn)
        redraw();
    else if (changed && text.isNotEmpty() && (terminal || range == 0))
        printLine(text);
}

void ConsoleReport::reportCheck(const DeviceCheckOutcome& outcome)
{
    printLine("MIDI Input:      " + describePort(outcome.input));
    printLine("MIDI Output:     " + describePort(outcome.output));
    printLine("System file:     " + (outcome.systemFile == juce::File()
                                         ? juce::String("(none)")
                                         : outcome.systemFile.getFullPathName()));
    for (const auto& other : passedBy)
        printLine("Passed by:       " + other.getFullPathName());
    printLine("Target Device:   " + outcome.targetName);
    printLine("Current Version: " + getCurrentVersionText(outcome));
    printLine("Latest Version:  " + getLatestVersionText(outcome));
    printLine(outcome.isUpdateOffered() ? juce::String(updateOfferedText)
                                        : juce::String(getCheckVerdictText(outcome.verdict)));
}

void ConsoleReport::reportResult(NelUpdateExit, const juce::String& text)
{
    if (terminal && lineDrawn)
        redraw();

    endDrawnLine();
    const auto reason = getReason(text);
    if (reason.isNotEmpty() && reason != lastPrinted && !text.contains(reason))
        printLine("Reason: " + reason);
    // The check's verdict and a plain run's last text are on the screen already.
    if (text.isNotEmpty() && text != lastPrinted)
        printLine(text);
    if (logFile != juce::File())
        printLine("Log: " + logFile.getFullPathName());
}
