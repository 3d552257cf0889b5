#pragma once

#include "engine/DeviceCheck.h"
#include "engine/DeviceDialogue.h"
#include "engine/EngineIo.h"
#include "engine/ProtocolTimeLimits.h"
#include "engine/SystemFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** What the status says while the device is looked for after its update. */
constexpr const char* waitingForDeviceText = "Waiting for the device to restart...";

/** What the status says when the device was sent and acknowledged every
    packet but has not answered since, within deviceReturnLimitMs. */
constexpr const char* unverifiedText = "Sent, but the device has not answered since: restart it.";

/** Where the device is looked for once its update has ended. */
struct DeviceWhereabouts
{
    /** The text every port name of the device contains. */
    juce::String portText = devicePortName;
    /** The key of the listed device updated (see listDevices): the same unit
        is looked for. Empty: any listed device of the name whose ports no
        other copy of the updater holds. */
    juce::String deviceKey;
    /** How long the device may take to answer again; shorter only where a
        test looks at what the wait's end leads to, not at the wait. */
    uint32_t returnLimitMs = deviceReturnLimitMs;
};

/** What the device said after its update. */
enum class VerifyResult
{
    verified,  // every block at the file's version or newer
    notTaken,  // it answered, and some block is older than the file's
    unverified // it did not answer within the limit
};

/** One block's version, as the device reported it after the update. */
struct VerifiedBlock
{
    std::string block; // the file's block name, as its header gives it
    uint8_t major = 0;
    uint8_t minor = 0;
};

struct Verification
{
    VerifyResult result = VerifyResult::unverified;
    /** Each block of the file, in its order, with the version the device
        reported; empty when it did not answer. */
    std::vector<VerifiedBlock> blocks;
    /** The first block older than the file's (notTaken). */
    int firstOlderBlock = -1;
};

/** Asks the device, on the ports open now, who it is and which version of
    each block it runs, as the start-up check asks; when those ports are gone
    or nothing answers, looks for the device's ports again (under the same
    claims as the check's: never ports another copy holds), opens them and
    asks again, until whereabouts.returnLimitMs has passed. Each block is
    judged against the file's version of it: older is notTaken. Trace lines
    and texts go to io's outputs, the versions as "[Verify] BLOCK: the device
    runs M.mm". */
Verification verifyUpdate(EngineIo& io, const std::vector<SystemFileInfo>& blocks,
                          const DeviceWhereabouts& whereabouts);

/** The text of a not-taken update, naming the first block older than the file's. */
std::string describeNotTaken(const Verification& verification);
