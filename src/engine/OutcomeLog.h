#pragma once

#include "core/RunLog.h"
#include "engine/DeviceCheck.h"
#include "engine/UpdateSequence.h"

/** What the log of a run says of a device check: before the check's trace,
    the ports listed and chosen and the system file with its size and
    SHA-256; after it, the device's identity and versions and the verdict.
    Call it once the check has returned: the check's trace lines, held by the
    log until then, come between the two. */
void writeCheckOutcome(RunLog& log, const DeviceCheckOutcome& outcome);

/** What the log of a run says of an update's end: its result, what the user
    is told of it, and the engine's last texts. */
void writeUpdateEnd(RunLog& log, UpdateResult result, const juce::String& mainText,
                    const juce::String& messageText);
