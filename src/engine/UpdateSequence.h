#pragma once

#include "engine/EngineOutputs.h"
#include "engine/SystemFileImage.h"

#include <juce_core/juce_core.h>

enum class UpdateResult
{
    stopped,             // stopped before the end
    installed,           // every block installed or already there
    stoppedAtFirstPacket // stopped while the run's very first packet was being transferred
};

struct UpdateOptions
{
    /** Installs every block whatever version the device holds. */
    bool skipVersionCheck = false;
};

/** Installs every block of the image, reporting through outputs. The run's
    buffers and the device's values live as long as the call. */
UpdateResult runUpdate(const SystemFileImage& image, EngineOutputs& outputs,
                       const UpdateOptions& options = {});

/** The same with the file read whole first ("File Open Error" when it cannot be). */
UpdateResult runUpdate(const juce::File& file, EngineOutputs& outputs, const UpdateOptions& options = {});

/** Whether the user is told the update succeeded: a stop during the run's
    very first packet counts as installed, as the device then has its file. */
bool hasUpdateSucceeded(UpdateResult result);

/** What the user sees of the result once the update has ended: nothing when
    it succeeded, "Failed to update!" otherwise. */
const char* getUpdateResultText(UpdateResult result);
