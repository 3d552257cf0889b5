/*
 * Turns the outcome of a device check and the end of an update into labelled lines of the run's
 * log. The check's lines come in two parts around log.beginTrace(): ports and file first, then
 * identity, versions and verdict. The helpers choose the wording from the outcome's values alone;
 * nothing here asks the device. An update's end is synced whatever its result, a check's only when
 * its verdict is neither updateOffered nor alreadyInstalled.
 */
#include "engine/OutcomeLog.h"

#include "engine/Protocol.h"

namespace
{
juce::String describePort(const ChosenPort& port)
{
    // A negative index stands for no port chosen; otherwise the index comes first, then the name.
    return port.index < 0 ? juce::String("none") : juce::String(port.index) + " " + port.name;
}

/** The check asks the device only once the ports opened and the file was read. */
bool wasDeviceAsked(CheckVerdict verdict)
{
    switch (verdict)
    {
    case CheckVerdict::noDevicePort:
    case CheckVerdict::deviceInUse:
    case CheckVerdict::portOpenFailed:
    case CheckVerdict::noSystemFile:
    case CheckVerdict::fileAnalysisFailed:
        return false;
    case CheckVerdict::updateOffered:
    case CheckVerdict::alreadyInstalled:
    case CheckVerdict::identityFailed:
    case CheckVerdict::versionFailed:
    case CheckVerdict::preparationFailed:
        break;
    }
    return true;
}

/** Whether the device told who it is, as far as the check asked. */
juce::String describeIdentity(const DeviceCheckOutcome& outcome)
{
    // The verdict is tested first because outcome.query tells something of the device only when
    // the check got as far as asking it.
    if (!wasDeviceAsked(outcome.verdict))
        return "not asked";

    switch (outcome.query)
    {
    case QueryResult::noIdentity:
        return "no usable answer";
    case QueryResult::identityRejected:
        return "an answer that does not answer the request";
    case QueryResult::otherProduct:
        return "another product than the file's " + outcome.targetName;
    // noVersion belongs here too: the version is asked only after the identity answer was
    // accepted, so the device had already said who it is.
    case QueryResult::needsUpdate:
    case QueryResult::upToDate:
    case QueryResult::noVersion:
    case QueryResult::preparationFailed:
        break;
    }
    return "the file's product " + outcome.targetName;
}

juce::String describeVerdict(CheckVerdict verdict)
{
    const juce::String text = getCheckVerdictText(verdict);
    // An empty verdict text is taken as the offer of an update, so the log line is not left blank.
    return text.isEmpty() ? juce::String("update offered") : text;
}

juce::String describeResult(UpdateResult result)
{
    switch (result)
    {
    case UpdateResult::installed:
        return "installed";
    case UpdateResult::stoppedAtFirstPacket:
        return "stopped during the first packet (counts as installed)";
    case UpdateResult::notTaken:
        return "not taken (the device still runs an older version)";
    case UpdateResult::unverified:
        return "not verified (the device has not answered since)";
    case UpdateResult::stopped:
        break;
    }
    return "stopped";
}
} // namespace

void writeCheckOutcome(RunLog& log, const juce::File& searched, const DeviceCheckOutcome& outcome)
{
    log.writePortList("MIDI inputs", outcome.inputNames);
    // Without a chosen input the log says that the outputs were not listed, as an empty list could
    // read as no outputs present.
    if (outcome.input.index >= 0)
        log.writePortList("MIDI outputs", outcome.outputNames);
    else
        log.writeFact("MIDI outputs", "not listed (no input of the device)");
    log.writeFact("MIDI input chosen", describePort(outcome.input));
    log.writeFact("MIDI output chosen", describePort(outcome.output));

    // The file is looked for only once the ports have opened.
    if (outcome.verdict == CheckVerdict::noDevicePort || outcome.verdict == CheckVerdict::portOpenFailed)
        log.writeFact("System file", "not looked for");
    else if (outcome.systemFile == juce::File())
        log.writeFact("System file", "none found in " + searched.getFullPathName());
    else
    {
        log.writeFileFacts("System file", outcome.systemFile,
                           outcome.systemImage != nullptr ? &outcome.systemImage->bytes : nullptr);
        for (const auto& other : outcome.systemFilesPassedBy)
            log.writeFact("System file passed by", other.getFullPathName());
    }

    log.beginTrace();

    log.writeFact("Device identity", describeIdentity(outcome));
    // The numbers start at 0 and 0, which would look like a real version, so the known flag
    // decides whether they are written.
    log.writeFact("Device version",
                  outcome.deviceVersion.known
                      ? juce::String(formatVersion(outcome.deviceVersion.major, outcome.deviceVersion.minor))
                      : juce::String("unknown"));
    // The file's version is written only when there is a target name to go with it.
    if (outcome.targetName.isNotEmpty())
        log.writeFact("File version", formatVersion(outcome.fileMajor, outcome.fileMinor));
    if (outcome.fileRefusal.isNotEmpty())
        log.writeFact("System file refused", outcome.fileRefusal);
    log.writeFact("Check", describeVerdict(outcome.verdict));

    // A check that found something wrong is the end of what the run did.
    if (outcome.verdict != CheckVerdict::updateOffered && outcome.verdict != CheckVerdict::alreadyInstalled)
        log.sync();
}

void writeUpdateEnd(RunLog& log, UpdateResult result, const juce::String& mainText,
                    const juce::String& messageText, UpdateEndShown shown)
{
    log.writeFact("Update", describeResult(result));
    log.writeFact("Update main text", mainText);
    log.writeFact("Update message", messageText);
    // For a failure the log also keeps what the user saw. With failedText that is the result's own
    // text, or the engine's last message when the result has none; with lastMessageAndRetry it is
    // the last message and a note that the update was offered again.
    if (!hasUpdateSucceeded(result))
        log.writeFact(
            "Update shown",
            shown == UpdateEndShown::failedText
                ? juce::String(*getUpdateResultText(result) != 0 ? getUpdateResultText(result) : messageText)
                : messageText + " (\"update\" offered again)");
    log.sync();
}
