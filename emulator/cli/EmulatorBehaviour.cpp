#include "EmulatorBehaviour.h"

#include "emulator/EmulatedDevice.h"

namespace
{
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

uint32_t packetSizeInUse(const DeviceOptions& options)
{
    return std::min<uint32_t>((uint32_t)options.packetSize, EmulatedDevice::largestPacketSize);
}

/** The update of the layout's file: it installs only the blocks newer than the device's. */
ServedUpdate servedUpdate(const DeviceOptions& options, const SystemFileLayout& layout)
{
    ServedUpdate update;
    update.identityRequests = layout.blocks.empty() ? unknownBlockCount : (int)layout.blocks.size();
    for (const auto& block : layout.blocks)
        if (isNewer(block, options.installed))
            update.packetsPerBlock.push_back((int)(block.size / packetSizeInUse(options)));
    update.writeReportsPerBlock = writingUnits;
    update.writeReportIntervalMs = writingIntervalMs;
    return update;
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
    for (int code = 0; code <= 0xFF; ++code)
        behaviour.installedVersions[(uint8_t)code] = options.device.installed;

    for (const auto& block : layout.blocks)
    {
        behaviour.blockOffsets[block.blockCode] = block.offset;
        behaviour.blockSizes[block.blockCode] = block.size;
    }
    applyDeviceOptions(options.device, servedUpdate(options.device, layout), behaviour);
    return behaviour;
}
