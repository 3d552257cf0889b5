#include "ConsoleReport.h"

#include "ProgressLine.h"

namespace
{
constexpr int barWidth = 20;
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
    auto line = formatProgressLine(progress, range, secondsSinceStart(), barWidth);
    if (lastMessageText.isNotEmpty())
        line << "  " << lastMessageText;

    // One cell short of the width: a full line would wrap on some terminals.
    std::fprintf(stream, "\r\033[K%s", line.substring(0, width - 1).toRawUTF8());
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
    printLine("progress: " + juce::String(tenth * 10) + "%  " + formatByteCount(progress) + " / " +
              formatByteCount(range));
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
    if (terminal && lineDrawn)
        redraw();
    else if (changed && text.isNotEmpty())
        printLine(text);
}

void ConsoleReport::reportCheck(const DeviceCheckOutcome& outcome)
{
    printLine("MIDI Input:      " + describePort(outcome.input));
    printLine("MIDI Output:     " + describePort(outcome.output));
    printLine("System file:     " + (outcome.systemFile == juce::File()
                                         ? juce::String("(none)")
                                         : outcome.systemFile.getFullPathName()));
    printLine("Target Device:   " + outcome.targetName);
    printLine("Current Version: " + getCurrentVersionText(outcome));
    printLine("Latest Version:  " + getLatestVersionText(outcome));
    printLine(outcome.isUpdateOffered() ? juce::String("An update is offered.")
                                        : juce::String(getCheckVerdictText(outcome.verdict)));
}

void ConsoleReport::reportResult(NelUpdateExit, const juce::String& text)
{
    if (terminal && lineDrawn)
        redraw();

    endDrawnLine();
    // The check's verdict and a plain run's last text are on the screen already.
    if (text.isNotEmpty() && text != lastPrinted)
        printLine(text);
}
