/*
 * Passes trace lines to the standard output trace, and works out a run's block, reason and version
 * texts.
 */
#include "RunReport.h"

#include "ProgressLine.h"

#include "engine/Protocol.h"
#include "engine/StandardOutputTrace.h"

void RunReport::writeTraceLine(const std::string& line)
{
    StandardOutputTrace::write(line);
}

void RunReport::passOnChanges()
{
    StandardOutputTrace::passOn();
}

int RunReport::getBlockAt(int64_t position) const
{
    // Without the :: the member itself would be found.
    return ::getBlockAt(blockStarts, position);
}

// Reasons are tried in order: the first packet's refusal, the check's reason, then the last
// message unless it only repeats the result.
juce::String RunReport::getReason(const juce::String& resultText) const
{
    if (firstPacketRefusal.isNotEmpty())
        return firstPacketRefusal;
    if (checkReason.isNotEmpty())
        return checkReason;

    return lastMessageText != resultText ? lastMessageText : juce::String();
}

juce::String getCurrentVersionText(const DeviceCheckOutcome& outcome)
{
    // Unknown versions give an empty text, not a made-up number.
    if (!outcome.hasVersions())
        return {};

    return formatVersion(outcome.deviceVersion.major, outcome.deviceVersion.minor);
}

juce::String getLatestVersionText(const DeviceCheckOutcome& outcome)
{
    if (!outcome.hasVersions())
        return {};

    return formatVersion(outcome.fileMajor, outcome.fileMinor);
}
