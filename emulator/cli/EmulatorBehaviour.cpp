#include "EmulatorBehaviour.h"

#include "emulator/EmulatedDevice.h"

namespace
{
// A refused step answers "Hardware Error", as the demo's device does.
constexpr int refusalStatus = 8;
// The start-up check asks once for the identity and once for the version, so
// the update's first ones are the second of each.
constexpr int firstUpdateOccurrence = 1;
// Identity requests an update makes when the file's blocks are not known.
constexpr int unknownBlockCount = 8;

// Under deferred writing the device reports its writing in quarters while the
// tool waits for the acknowledgement of a block's last packet.
constexpr uint16_t writingUnits = 4;
constexpr int writingIntervalMs = 10;

bool isNewer(const BlockLayout& block, SoftwareVersion installed)
{
    return block.versionMajor > installed.major ||
           (block.versionMajor == installed.major && block.versionMinor > installed.minor);
}

uint32_t packetSizeInUse(const EmulatorOptions& options)
{
    return std::min<uint32_t>((uint32_t)options.packetSize, EmulatedDevice::largestPacketSize);
}

/** The packet index, counted over the whole update, of each installed block's last packet. */
std::vector<int> lastPacketIndexes(const EmulatorOptions& options, const SystemFileLayout& layout)
{
    std::vector<int> indexes;
    int sent = 0;
    for (const auto& block : layout.blocks)
    {
        if (!isNewer(block, options.installed))
            continue;
        sent += (int)(block.size / packetSizeInUse(options));
        indexes.push_back(sent - 1);
    }
    return indexes;
}

void addWritingReports(const EmulatorOptions& options, const SystemFileLayout& layout,
                       DeviceBehaviour& behaviour)
{
    behaviour.progressIntervalMs = writingIntervalMs;
    for (int index : lastPacketIndexes(options, layout))
    {
        PacketProgress progress;
        progress.packetIndex = index;
        for (uint16_t done = 1; done <= writingUnits; ++done)
            progress.reports.push_back({done, writingUnits});
        behaviour.writeProgress.push_back(progress);
    }
}

Fault refusal(const EmulatorOptions& options)
{
    static const std::pair<const char*, DeviceStep> steps[] = {{"identity", DeviceStep::identity},
                                                               {"version", DeviceStep::version},
                                                               {"start", DeviceStep::start},
                                                               {"packet", DeviceStep::data}};
    Fault fault;
    fault.kind = FaultKind::status;
    fault.value = refusalStatus;
    for (const auto& [name, step] : steps)
        if (options.failStep == name)
            fault.step = step;
    if (fault.step == DeviceStep::data)
        fault.index = options.failPacket;
    else if (fault.step == DeviceStep::start)
        fault.index = 0;
    else
        fault.index = firstUpdateOccurrence;
    return fault;
}

Fault delay(DeviceStep step, int index, int delayMs)
{
    Fault fault;
    fault.step = step;
    fault.index = index;
    fault.kind = FaultKind::delayMs;
    fault.value = delayMs;
    return fault;
}

// Every answer comes late except the start-up check's identity answer, which
// the tool awaits for only 10 ms: with it late, no update could start.
void addReplyDelays(const EmulatorOptions& options, const SystemFileLayout& layout,
                    DeviceBehaviour& behaviour)
{
    if (options.replyDelayMs == 0)
        return;
    const int blocks = layout.blocks.empty() ? unknownBlockCount : (int)layout.blocks.size();
    for (int block = 0; block < blocks; ++block)
        behaviour.faults.push_back(
            delay(DeviceStep::identity, firstUpdateOccurrence + block, options.replyDelayMs));
    for (auto step : {DeviceStep::version, DeviceStep::start, DeviceStep::data})
        behaviour.faults.push_back(delay(step, -1, options.replyDelayMs));
}
} // namespace

DeviceBehaviour makeDeviceBehaviour(const EmulatorOptions& options, const SystemFileLayout& layout)
{
    DeviceBehaviour behaviour;
    if (!layout.productId.empty())
    {
        behaviour.productId = layout.productId;
        behaviour.memberId = layout.memberId;
    }
    behaviour.protocolCode = (uint8_t)options.protocol;
    behaviour.packetSize = (uint32_t)options.packetSize;
    behaviour.deferredWriting = options.deferredWriting;
    for (int code = 0; code <= 0xFF; ++code)
        behaviour.installedVersions[(uint8_t)code] = options.installed;

    for (const auto& block : layout.blocks)
    {
        behaviour.blockOffsets[block.blockCode] = block.offset;
        behaviour.blockSizes[block.blockCode] = block.size;
    }
    if (options.deferredWriting)
        addWritingReports(options, layout, behaviour);
    addReplyDelays(options, layout, behaviour);
    if (options.failStep.isNotEmpty())
        behaviour.faults.push_back(refusal(options));
    return behaviour;
}
