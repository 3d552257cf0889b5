#include "engine/UpdateVerification.h"

#include "core/PrintableText.h"
#include "engine/DeviceList.h"
#include "engine/DeviceQuery.h"
#include "engine/EngineClock.h"
#include "engine/Protocol.h"
#include "midi/MidiManager.h"

#include <cstring>

namespace
{
/** Between two looks for the device's ports while it is away: often enough
    to find it soon after it is back, seldom enough to cost nothing. */
constexpr int lookAgainIntervalMs = 250;

/** The block's name as its header gives it: at most its field, up to its end. */
std::string blockNameOf(const SystemFileInfo& info)
{
    return std::string(info.block, strnlen(info.block, sizeof(info.block)));
}

/** Who the device is, once, as the start-up check asks it, then every block's
    version; false unless each version was answered by the file's product. */
bool askEveryBlock(EngineIo& io, const std::vector<SystemFileInfo>& blocks, std::vector<VerifiedBlock>& found)
{
    found.clear();
    for (const auto& info : blocks)
    {
        DeviceVersion version;
        ReplyPlace place;
        if (found.empty())
        {
            auto failure = QueryResult::noIdentity;
            if (!askIdentityAndVersion(io, info, version, place, failure))
                return false;
        }
        else
        {
            char errorText[engineTextSize] = {};
            if (askVersion(io, info, checkVersionLimit, errorText, place) != ExchangeResult::accepted)
                return false;
            version = versionAt(io.replyBuffer.data(), place);
        }
        if (!isReplyOfProduct(io.replyBuffer.data(), info))
            return false;

        found.push_back({blockNameOf(info), version.major, version.minor});
    }
    return true;
}

/** The listed devices that may be the one updated: the same unit when a key
    names it, otherwise every device of the name. */
std::vector<ListedDevice> candidatesOf(const DeviceWhereabouts& whereabouts)
{
    auto devices = listDevices(getMidiPortBackend(), whereabouts.portText);
    if (whereabouts.deviceKey.isEmpty())
        return devices;

    std::vector<ListedDevice> same;
    if (const auto* device = findListedDevice(devices, whereabouts.deviceKey))
        same.push_back(*device);
    return same;
}

/** The ports last asked, and when: they are not asked again before askSilentPortsAgainMs. */
struct LastAsked
{
    juce::String ports; // both identifiers; empty: the update's own ports, whatever they are
    uint32_t atMs = 0;
};

/** Opens the first candidate whose ports this process holds or may claim and
    that was not asked in vain just now; the ports it opens anew are traced once. */
bool reopenDevice(EngineIo& io, const DeviceWhereabouts& whereabouts, LastAsked& last,
                  juce::String& lastTraced)
{
    auto* midi = MidiManager::getInstance();
    const uint32_t now = getEngineClock().getMillisecondCounter();
    for (const auto& device : candidatesOf(whereabouts))
    {
        const auto ports = device.input.identifier + "\n" + device.output.identifier;
        if (ports == last.ports && now - last.atMs < askSilentPortsAgainMs)
            continue;
        // A pair another copy of the updater holds is its device, not ours.
        if (claimDevicePorts(device.input.identifier, device.output.identifier).status !=
            DeviceClaim::Status::taken)
            continue;
        if (!midi->openPorts(device.input.index, device.output.index))
            continue;

        if (ports != lastTraced)
            io.writeTrace("[Verify] ASKING " + withControlsEscaped(device.input.name.toStdString()) + " / " +
                          withControlsEscaped(device.output.name.toStdString()));
        lastTraced = ports;
        last = {ports, now};
        return true;
    }
    return false;
}

void judge(const std::vector<SystemFileInfo>& blocks, Verification& verification)
{
    verification.result = VerifyResult::verified;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& reported = verification.blocks[i];
        if (isFileVersionNewer(blocks[i].versionMajor, blocks[i].versionMinor, reported.major,
                               reported.minor))
        {
            verification.result = VerifyResult::notTaken;
            verification.firstOlderBlock = static_cast<int>(i);
            return;
        }
    }
}
} // namespace

Verification verifyUpdate(EngineIo& io, const std::vector<SystemFileInfo>& blocks,
                          const DeviceWhereabouts& whereabouts)
{
    Verification verification;
    auto& clock = getEngineClock();
    const uint32_t started = clock.getMillisecondCounter();
    LastAsked last{{}, started};
    juce::String lastTraced;
    int secondsShown = -1;

    // The ports of the update first: a device that does not restart answers there.
    auto* midi = MidiManager::getInstance();
    bool answered = midi->arePortsOpen() && askEveryBlock(io, blocks, verification.blocks);
    while (!answered)
    {
        // Nothing held while the device is away: its old ports can go.
        midi->closePorts();
        const uint32_t waited = clock.getMillisecondCounter() - started;
        if (waited >= whereabouts.returnLimitMs)
            break;

        if (secondsShown < 0)
            io.textout(waitingForDeviceText);
        if (static_cast<int>(waited / 1000) != secondsShown)
        {
            secondsShown = static_cast<int>(waited / 1000);
            io.reportVerifyingSeconds(secondsShown);
        }
        io.passOnChanges();
        clock.sleep(lookAgainIntervalMs);
        answered =
            reopenDevice(io, whereabouts, last, lastTraced) && askEveryBlock(io, blocks, verification.blocks);
    }

    if (!answered)
    {
        verification.blocks.clear();
        io.writeTrace("[Verify] NO ANSWER within " + std::to_string(whereabouts.returnLimitMs / 1000) + " s");
        return verification;
    }

    for (const auto& block : verification.blocks)
        io.reportVerifiedVersion(block.block, formatVersion(block.major, block.minor));
    judge(blocks, verification);
    return verification;
}

std::string describeNotTaken(const Verification& verification)
{
    if (verification.firstOlderBlock < 0)
        return {};

    const auto& block = verification.blocks[static_cast<size_t>(verification.firstOlderBlock)];
    return "Failed to update! " + withControlsEscaped(block.block) + " still runs " +
           formatVersion(block.major, block.minor) + ".";
}
