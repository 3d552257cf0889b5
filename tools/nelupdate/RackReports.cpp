/*
 * Shows what the children of a rack run write, either as JSON lines or as text for a person. Both
 * reports take the keys in begin(), then events and error lines by child index, then the ends of
 * all devices in summary(). The JSON report passes each event on at once and remembers only the
 * keys. The console report keeps the last text and progress of each child, and draws them as a
 * block of lines or prints them singly. Neither takes a lock, so calls must come one at a time.
 */
#include "RackReports.h"

#include "JsonReport.h"
#include "JsonWords.h"
#include "NelUpdateExit.h"
#include "ProgressLine.h"

namespace
{
constexpr int barWidth = 20;

// Builds a new object, since a var shares its object with the caller's. Properties keep the order
// they are set in, so "event" and "device" lead: {"event": "progress", "value": 5} from K becomes
// {"event": "progress", "device": "K", "value": 5}. A "device" the child wrote gives way to the
// rack's key.
juce::var withDevice(const juce::var& event, const juce::String& key)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty(jsonWord::event, event[jsonWord::event]);
    object->setProperty(jsonWord::device, key);
    if (auto* fields = event.getDynamicObject())
        for (const auto& field : fields->getProperties())
            if (field.name.toString() != jsonWord::event && field.name.toString() != jsonWord::device)
                object->setProperty(field.name, field.value);
    return object.get();
}

void writeLine(std::FILE* stream, const juce::String& line)
{
    std::fprintf(stream, "%s\n", line.toRawUTF8());
    // Through a pipe, a line would otherwise wait in the buffer until that fills.
    std::fflush(stream);
}

juce::var describeCounts(const RackCounts& counts)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty(jsonWord::verified, counts.verified);
    object->setProperty(jsonWord::installed, counts.installed);
    object->setProperty(jsonWord::notTaken, counts.notTaken);
    object->setProperty(jsonWord::unverified, counts.unverified);
    object->setProperty(jsonWord::alreadyInstalled, counts.alreadyInstalled);
    object->setProperty(jsonWord::failed, counts.failed);
    return object.get();
}

// Zeros are written out, except for installed: 3 verified and 1 failed give "3 verified, 0 not
// taken, 0 not verified, 0 already installed, 1 failed".
juce::String describeCountsLine(const RackCounts& counts)
{
    juce::String line = juce::String(counts.verified) + " verified, " + juce::String(counts.notTaken) +
                        " not taken, " + juce::String(counts.unverified) + " not verified, " +
                        juce::String(counts.alreadyInstalled) + " already installed, " +
                        juce::String(counts.failed) + " failed";
    if (counts.installed > 0)
        line << ", " << counts.installed << " installed without asking the device again";
    return line;
}

// The stream is borrowed: it must outlive the report and is not closed here.
class JsonRackReport : public RackReport
{
public:
    explicit JsonRackReport(std::FILE* target) : stream(target) {}

    void begin(const juce::StringArray& keys) override { deviceKeys = keys; }

    void childEvent(size_t child, const juce::var& event) override
    {
        writeLine(stream, toJsonLine(withDevice(event, deviceKeys[(int)child])));
    }

    void childErrorLine(size_t child, const juce::String& line) override
    {
        // Plain text, so it stays off the stream that a script parses.
        writeLine(stderr, deviceKeys[(int)child] + ": " + line);
    }

    // Gives key, outcome and exit code only; a child that wrote a result has already had its text,
    // reason and log passed on with that event.
    void summary(const std::vector<RackDeviceEnd>& ends, int exitCode) override
    {
        juce::Array<juce::var> devices;
        for (const auto& end : ends)
        {
            juce::DynamicObject::Ptr device = new juce::DynamicObject();
            device->setProperty(jsonWord::device, end.key);
            device->setProperty(jsonWord::outcome, end.outcome);
            device->setProperty(jsonWord::exitCode, end.exitCode);
            devices.add(device.get());
        }
        juce::DynamicObject::Ptr event = new juce::DynamicObject();
        event->setProperty(jsonWord::event, jsonWord::summary);
        event->setProperty(jsonWord::devices, devices);
        event->setProperty(jsonWord::counts, describeCounts(countRackEnds(ends)));
        event->setProperty(jsonWord::exitCode, exitCode);
        writeLine(stream, toJsonLine(event.get()));
    }

private:
    std::FILE* stream;
};

/** The last that one child's events told, as its progress line shows it. */
struct DeviceLine
{
    int64_t value = 0;
    // 0 until the first progress event, which shows as 0%.
    int64_t range = 0;
    // No tenth has this number, so the first one reached counts as new.
    int lastTenth = -1;
    juce::String text;
};

// With redrawn set, the cursor rests just below a block of one row per device between calls.
// draw() relies on that and on the number of rows staying the same; anything else printed in
// between must make way as childErrorLine does.
class ConsoleRackReport : public RackReport
{
public:
    ConsoleRackReport(bool redrawnLines, int terminalWidth, bool traceShown, bool terminalShared)
        : redrawn(redrawnLines), columns(terminalWidth), showTrace(traceShown), sharedTerminal(terminalShared)
    {
    }

    void begin(const juce::StringArray& keys) override
    {
        deviceKeys = keys;
        lines.assign((size_t)keys.size(), {});
        width = 0;
        for (const auto& key : keys)
            width = juce::jmax(width, key.length());
        // Makes room for the block: the first draw moves up by as many rows and would otherwise
        // overwrite what stood above.
        if (redrawn)
            for (int i = 0; i < keys.size(); ++i)
                std::fputc('\n', stderr);
        redraw();
    }

    // An event first changes the child's stored line. On a terminal the whole block is then drawn
    // again; elsewhere only this child's news is printed, if it is worth a line.
    void childEvent(size_t child, const juce::var& event) override
    {
        auto& line = lines[child];
        const auto name = event[jsonWord::event].toString();
        if (name == jsonWord::check)
            line.text =
                event[jsonWord::updateOffered] ? describeOffer(event) : event[jsonWord::text].toString();
        else if (name == jsonWord::messageText || name == jsonWord::result)
            line.text = event[jsonWord::text].toString();
        else if (name == jsonWord::progress)
        {
            line.value = static_cast<juce::int64>(event[jsonWord::value]);
            line.range = static_cast<juce::int64>(event[jsonWord::range]);
        }
        else
            return;

        if (redrawn)
            return redraw();
        if (name == jsonWord::progress)
            return printTenth(child);
        // Off a terminal, check and result texts are printed, but message texts are only stored.
        if (name != jsonWord::messageText)
            writeLine(stderr, deviceKeys[(int)child] + ": " + line.text);
    }

    void childErrorLine(size_t child, const juce::String& text) override
    {
        if (!showTrace)
            return;

        // A trace that goes elsewhere leaves the block alone.
        const bool makeWay = redrawn && sharedTerminal && !lines.empty();
        if (makeWay)
        {
            // Up to the first device's line, and everything from there cleared.
            std::fputs(("\033[" + juce::String((int)lines.size()) + "A\r\033[J").toRawUTF8(), stderr);
            // The clearing goes to standard error and the trace line to standard output, so it
            // must be out before that line is written.
            std::fflush(stderr);
        }
        writeLine(stdout, deviceKeys[(int)child] + ": " + text);
        // The old block is cleared and the cursor stands below the trace line; moving up now would
        // overwrite the trace.
        if (makeWay)
            draw(false);
    }

    void summary(const std::vector<RackDeviceEnd>& ends, int exitCode) override
    {
        // At least as wide as the heading "device", plus two spaces: a longest key of 9 characters
        // gives a column of 11.
        const int keyColumn = juce::jmax(width, 6) + 2;
        // Padding never cuts, so an outcome longer than 18 characters pushes the rest of its row
        // to the right.
        juce::String table = "\n" + juce::String("device").paddedRight(' ', keyColumn) +
                             juce::String("outcome").paddedRight(' ', 18) + "exit  text\n";
        for (const auto& end : ends)
        {
            table << end.key.paddedRight(' ', keyColumn) << end.outcome.paddedRight(' ', 18)
                  << juce::String(end.exitCode).paddedLeft(' ', 4) << "  " << end.text << "\n";
            // What to look at for a device that needs another try, under its row.
            if (hasFailed(end))
            {
                const auto indent = juce::String::repeatedString(" ", keyColumn);
                if (end.reason.isNotEmpty())
                    table << indent << "Reason: " << end.reason << "\n";
                if (end.log.isNotEmpty())
                    table << indent << "Log: " << end.log << "\n";
            }
        }
        table << describeCountsLine(countRackEnds(ends)) << "\n";
        table << "exit code " << exitCode << "\n";
        std::fputs(table.toRawUTF8(), stderr);
        std::fflush(stderr);
    }

private:
    static juce::String describeOffer(const juce::var& event)
    {
        return event[jsonWord::target].toString() + " " + event[jsonWord::currentVersion].toString() +
               " -> " + event[jsonWord::latestVersion].toString() + ": an update is offered.";
    }

    // Keys are padded to the longest, so the bars start in one column. An elapsed time of 0 keeps
    // the rate and the time left out of the line.
    juce::String describe(size_t child) const
    {
        const auto& line = lines[child];
        return deviceKeys[(int)child].paddedRight(' ', width) + "  " +
               formatProgressLine(line.value, line.range, 0.0, barWidth) + "  " + line.text;
    }

    // formatNewTenth moves lastTenth on by reference, so 30 and then 35 of 100 print one line, and
    // 40 the next.
    void printTenth(size_t child)
    {
        auto& line = lines[child];
        const auto tenth = formatNewTenth(line.value, line.range, line.lastTenth);
        if (tenth.isNotEmpty())
            writeLine(stderr, deviceKeys[(int)child] + ": progress " + tenth);
    }

    // Wider than the failed count in the summary: devices that ended as not taken or unverified
    // also get their reason and log shown.
    static bool hasFailed(const RackDeviceEnd& end)
    {
        return end.exitCode != static_cast<int>(NelUpdateExit::installed) &&
               end.exitCode != static_cast<int>(NelUpdateExit::alreadyInstalled);
    }

    void redraw() { draw(true); }

    /** Every device's line, over the lines drawn before (moveUp) or below what is there. */
    void draw(bool moveUp)
    {
        // Terminals commonly take a move up by 0 rows as 1, so an empty block must send nothing.
        if (!redrawn || lines.empty())
            return;

        juce::String block = moveUp ? "\033[" + juce::String((int)lines.size()) + "A" : juce::String();
        // Each row returns to the first column and clears what a longer text left there. The
        // newline after the last row puts the cursor below the block, where the next draw expects
        // it.
        for (size_t i = 0; i < lines.size(); ++i)
            // One cell short of the width: a wrapped line would break the block.
            block << "\r\033[K" << describe(i).substring(0, columns - 1) << "\n";
        std::fputs(block.toRawUTF8(), stderr);
        std::fflush(stderr);
    }

    bool redrawn;
    int columns;
    bool showTrace;
    bool sharedTerminal;
    std::vector<DeviceLine> lines;
    int width = 0;
};
} // namespace

// Goes by exit code alone, not by the outcome word. Each device lands in exactly one count, so the
// six add up to the number of devices.
RackCounts countRackEnds(const std::vector<RackDeviceEnd>& ends)
{
    RackCounts counts;
    for (const auto& end : ends)
    {
        switch (static_cast<NelUpdateExit>(end.exitCode))
        {
        case NelUpdateExit::installed:
            // The same exit code splits in two: with 3 verified blocks the device counts as
            // verified, with none as installed.
            ++(end.verifiedBlocks > 0 ? counts.verified : counts.installed);
            break;
        case NelUpdateExit::notTaken:
            ++counts.notTaken;
            break;
        case NelUpdateExit::unverified:
            ++counts.unverified;
            break;
        case NelUpdateExit::alreadyInstalled:
            ++counts.alreadyInstalled;
            break;
        // Also takes codes the enum does not name, such as the -1 an end starts with.
        default:
            ++counts.failed;
        }
    }
    return counts;
}

std::unique_ptr<RackReport> makeJsonRackReport(std::FILE* stream)
{
    return std::make_unique<JsonRackReport>(stream);
}

std::unique_ptr<RackReport> makeConsoleRackReport(bool redrawn, int terminalWidth, bool showTrace,
                                                  bool sharedTerminal)
{
    return std::make_unique<ConsoleRackReport>(redrawn, terminalWidth, showTrace, sharedTerminal);
}
