#include "ConsoleReport.h"

#include "ProgressLine.h"

namespace
{
constexpr int barWidth = 20;
// Below this width the bar is half as long, to leave room for the status text.
constexpr int fullBarWidth = 100;
constexpr int smallestWidth = 40;
// Off a terminal, while the device is awaited after its update: a line this often.
constexpr int verifyingLineSeconds = 5;

juce::String describePort(const ChosenPort& port)
{
    if (port.index < 0)
        return "(none)";

    return juce::String(port.index) + "  " + port.name;
}

/** The check looks for the file only once it has the device's ports open. */
bool stoppedBeforeTheFile(CheckVerdict verdict)
{
    return verdict == CheckVerdict::noDevicePort || verdict == CheckVerdict::portOpenFailed ||
           verdict == CheckVerdict::deviceInUse;
}
} // namespace

ConsoleReport::ConsoleReport(std::FILE* target, bool isTerminal, int terminalWidth,
                             bool sharesTerminalWithTrace)
    : stream(target), terminal(isTerminal), width(juce::jmax(terminalWidth, smallestWidth)),
      sharesTerminal(sharesTerminalWithTrace)
{
    if (sharesTerminal)
        StandardOutputTrace::setTerminalSharer(this);
}

ConsoleReport::~ConsoleReport()
{
    if (sharesTerminal)
        StandardOutputTrace::setTerminalSharer(nullptr);
}

void ConsoleReport::aroundTraceWrite(const std::function<void()>& writeTrace)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    if (lineDrawn)
    {
        std::fputs("\r\033[K", stream);
        std::fflush(stream);
    }
    writeTrace();
    if (lineDrawn)
    {
        std::fprintf(stream, "\r\033[K%s", drawnLine.toRawUTF8());
        std::fflush(stream);
    }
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
    drawnLine = formatFittedProgressLine(progress, range, secondsSinceStart(),
                                         width >= fullBarWidth ? barWidth : barWidth / 2,
                                         getBlockAt(progress), getBlockCount(), lastMessageText, width);
    std::fprintf(stream, "\r\033[K%s", drawnLine.toRawUTF8());
    std::fflush(stream);
    lineDrawn = true;
}

void ConsoleReport::setProgressRange(int newRange)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    range = newRange;
    progress = 0;
    lastTenth = -1;
    startMs = juce::Time::getMillisecondCounterHiRes();
}

void ConsoleReport::setProgress(int value)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    progress = value;
    if (terminal)
        return redraw();

    printTenth();
}

void ConsoleReport::printTenth()
{
    const auto tenth = formatNewTenth(progress, range, lastTenth);
    if (tenth.isEmpty())
        return;

    auto line = "progress: " + tenth;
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
    const std::lock_guard<std::mutex> hold(terminalLock);
    const bool changed = text != lastMessageText;
    lastMessageText = text;
    // The check's own texts ("File Analyze Error - NAME") are said by its
    // outcome, with the reason. On a terminal the bar's line shows the text
    // once the bar is there; a text that comes before it gets a line of its
    // own. Elsewhere the update's texts come a dozen a second: its lines are
    // the tenths, and the result says why it ended.
    if (!checkReported)
        return;
    if (terminal && lineDrawn)
        redraw();
    else if (changed && text.isNotEmpty() && (terminal || range == 0))
        printLine(text);
}

void ConsoleReport::setVerifyingSeconds(int seconds)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    const auto line = lastMessageText + " " + juce::String(seconds) + " s";
    if (terminal)
    {
        drawnLine = line;
        std::fprintf(stream, "\r\033[K%s", drawnLine.toRawUTF8());
        std::fflush(stream);
        lineDrawn = true;
    }
    else if (seconds % verifyingLineSeconds == 0)
        printLine(line);
}

juce::String ConsoleReport::describeSystemFile(const DeviceCheckOutcome& outcome) const
{
    if (outcome.systemFile != juce::File())
        return outcome.systemFile.getFullPathName();

    // What was given is named, whether or not the check came to it.
    const auto given = givenFile != juce::File() ? givenFile.getFullPathName() + " " : juce::String();
    if (stoppedBeforeTheFile(outcome.verdict))
        return given + (givenFile != juce::File() ? "(not read: the check stopped before the file)"
                                                  : "(not looked for: the check stopped before the file)");

    return given + (givenFile != juce::File() ? "(passed by: the log says why)" : "(none)");
}

void ConsoleReport::reportCheck(const DeviceCheckOutcome& outcome)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    printLine("MIDI Input:      " + describePort(outcome.input));
    printLine("MIDI Output:     " + describePort(outcome.output));
    printLine("System file:     " + describeSystemFile(outcome));
    for (const auto& other : passedBy)
        printLine("Passed by:       " + other.getFullPathName());
    printLine("Target Device:   " + outcome.targetName);
    printLine("Current Version: " + getCurrentVersionText(outcome));
    printLine("Latest Version:  " + getLatestVersionText(outcome));
    // A verdict that ends the run is the run's result, said once after its reason.
    if (outcome.isUpdateOffered() || outcome.verdict == CheckVerdict::alreadyInstalled)
        printLine(outcome.isUpdateOffered() ? juce::String(updateOfferedText)
                                            : juce::String(getCheckVerdictText(outcome.verdict)));
    checkReported = true;
}

void ConsoleReport::reportResult(NelUpdateExit, const juce::String& text, const juce::String&)
{
    const std::lock_guard<std::mutex> hold(terminalLock);
    if (terminal && lineDrawn)
        redraw();

    endDrawnLine();
    const auto reason = getReason(text);
    if (reason.isNotEmpty() && reason != lastPrinted && !text.contains(reason))
        printLine("Reason: " + reason);
    // The check's verdict and a plain run's last text are on the screen already.
    for (const auto& block : verified)
        printLine("Device runs:     " + block.block + " " + block.version);
    if (text.isNotEmpty() && text != lastPrinted)
        printLine(text);
    if (logFile != juce::File())
        printLine("Log: " + logFile.getFullPathName());
}
