#include "RunReport.h"

#include "engine/Protocol.h"
#include "engine/StandardOutputTrace.h"

void RunReport::writeTraceLine(const std::string& line)
{
    StandardOutputTrace::write(line);
}

juce::String getCurrentVersionText(const DeviceCheckOutcome& outcome)
{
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
