#pragma once

#include "core/RunLog.h"
#include "engine/DeviceCheck.h"
#include "engine/UpdateSequence.h"

/** What the log of a run says of a device check: before the check's trace,
    the ports listed and chosen and the system file with its size and
    SHA-256; after it, the device's identity and versions and the verdict.
    A verdict that offers no update syncs the log to the disk.
    Call it once the check has returned, with the folder or file the check
    was given: the check's trace lines, held by the log until then, come
    between the two.

    A program attaches its log in a few lines: a RunLog(getLogFolder(), name)
    made current with RunLog::setCurrent() before its first trace line (the
    engine's one trace point, StandardOutputTrace, then copies every line into
    it), writeCheckOutcome() after runDeviceCheck(), writeUpdateEnd() after
    runUpdate(), and RunLog::setCurrent(nullptr) after its last trace line. */
void writeCheckOutcome(RunLog& log, const juce::File& searched, const DeviceCheckOutcome& outcome);

/** What the user is left with after a failed update. */
enum class UpdateEndShown
{
    /** "Failed to update!", with no new try: the device took part of the file. */
    failedText,
    /** The engine's last message as it stands, and the update offered
        again: the window's run that stopped before the bar moved. */
    lastMessageAndRetry
};

/** What the log of a run says of an update's end: its result, the engine's
    last texts, and for a failure what the user was shown of it ("Update
    shown"); then the log is synced to the disk. */
void writeUpdateEnd(RunLog& log, UpdateResult result, const juce::String& mainText,
                    const juce::String& messageText, UpdateEndShown shown = UpdateEndShown::failedText);
