#pragma once

#include "engine/EngineOutputs.h"
#include "engine/SystemFileImage.h"
#include "engine/UpdateVerification.h"

#include <juce_core/juce_core.h>

enum class UpdateResult
{
    stopped,              // stopped before the end
    installed,            // every block installed or already there, and the device says so when asked
    stoppedAtFirstPacket, // stopped while the run's very first packet was being transferred
    notTaken,             // every packet acknowledged, but the device still runs an older version
    unverified            // every packet acknowledged, and the device has not answered since
};

struct UpdateOptions
{
    /** Installs every block whatever version the device holds. */
    bool skipVersionCheck = false;

    /** After the last block's completion wait the device is asked again
        which version it runs (see verifyUpdate): the run is installed only
        when it runs the file's; without, installed once every packet is acknowledged. */
    bool verify = true;
    DeviceWhereabouts whereabouts;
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
    it succeeded or when the engine's last text says it (not taken, not
    verified), "Failed to update!" otherwise. */
const char* getUpdateResultText(UpdateResult result);
