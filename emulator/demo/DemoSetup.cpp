/*
 * Makes the demo's sample system file and an emulated device to match it. makeDemoBlocks comes
 * first: its blocks go both into the file and into the device's behaviour, so that identifiers,
 * offsets and sizes agree on the two sides. makeDemoBackend then puts the finished device behind
 * the ports.
 */
#include "DemoSetup.h"

#include "emulator/EmulatedPortBackend.h"
#include "systemfile/SystemFileWriter.h"

const char* const demoSystemFileName = "NelDemoSystem.nlb";

namespace
{
const uint8_t demoProductId[3] = {0x10, 0x20, 0x30};
constexpr uint8_t demoMemberId = 0x01;
const char* const demoDeviceName = "NEL 2ch Demo";
// Indexed by block number; raising maxBlocks in DemoOptions.cpp needs more names here.
const char* const blockNames[] = {"MAIN", "DSP", "PANEL", "BOOT", "FONT", "VOICE", "FX", "EXTRA"};

// Write reports per block under deferred writing, and their spacing.
constexpr uint16_t writeReportsPerBlock = 8;
constexpr int writeReportIntervalMs = 150;

// Fills a block from a linear congruential generator seeded by its index: the same options give
// the same bytes in each run, while blocks differ from one another.
std::vector<uint8_t> demoData(int blockIndex, int size)
{
    std::vector<uint8_t> data(static_cast<size_t>(size));
    uint32_t value = 0x9E3779B9u * uint32_t(blockIndex + 1);
    for (auto& byte : data)
    {
        // Unsigned arithmetic wraps modulo 2^32, as the generator needs. The top byte is taken
        // because the low bits of such a generator repeat after short periods.
        value = value * 1664525u + 1013904223u;
        byte = uint8_t(value >> 24);
    }
    return data;
}

// The update installs every block of the sample file, which all hold one version.
ServedUpdate servedUpdate(const DemoOptions& options)
{
    ServedUpdate update;
    update.identityRequests = options.blocks;
    // The division is exact because parseDemoOptions refuses a remainder: 8192 bytes in packets of
    // 256 give 32 packets for each block.
    update.packetsPerBlock.assign(size_t(options.blocks), options.blockSize / options.device.packetSize);
    update.writeReportsPerBlock = writeReportsPerBlock;
    update.writeReportIntervalMs = writeReportIntervalMs;
    return update;
}
} // namespace

std::vector<SystemFileBlock> makeDemoBlocks(const DemoOptions& options)
{
    std::vector<SystemFileBlock> blocks;
    for (int i = 0; i < options.blocks; ++i)
    {
        SystemFileBlock block;
        block.name = demoDeviceName;
        block.block = blockNames[i];
        block.blockCode = uint8_t(i + 1);
        block.versionMajor = options.fileVersion.major;
        block.versionMinor = options.fileVersion.minor;
        std::copy(demoProductId, demoProductId + 3, block.productId);
        block.memberId = demoMemberId;
        // Blocks lie end to end without gaps: at 8192 bytes each they start at 0, 8192 and 16384.
        block.blockOffset = uint32_t(i * options.blockSize);
        block.completionWaitMs = 0xFFFFFFFF;
        block.data = demoData(i, options.blockSize);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

DeviceBehaviour makeDemoBehaviour(const DemoOptions& options, const std::vector<SystemFileBlock>& blocks)
{
    DeviceBehaviour behaviour;
    behaviour.productId.assign(demoProductId, demoProductId + 3);
    behaviour.memberId = demoMemberId;
    // The maps are keyed by block code, which makeDemoBlocks numbers from 1. Every block starts at
    // the same installed version.
    for (const auto& block : blocks)
    {
        behaviour.installedVersions[block.blockCode] = options.device.installed;
        behaviour.blockOffsets[block.blockCode] = block.blockOffset;
        behaviour.blockSizes[block.blockCode] = block.getHeaderDataSize();
    }
    applyDeviceOptions(options.device, servedUpdate(options), behaviour);
    return behaviour;
}

std::unique_ptr<MidiPortBackend> makeDemoBackend(const DemoOptions& options,
                                                 std::shared_ptr<EmulatedDevice> device)
{
    if (!options.withDevice)
    {
        std::vector<EmulatedPortBackend::Port> inputs{{"Demo MIDI Port", nullptr}};
        std::vector<EmulatedPortBackend::Port> outputs{{"Demo MIDI Port", nullptr}};
        return std::make_unique<EmulatedPortBackend>(std::move(inputs), std::move(outputs));
    }
    // The identifier must be set before the move below, which leaves this pointer null.
    if (options.portId.isNotEmpty())
        device->setPortIdentifier(options.portId);
    return EmulatedPortBackend::forDevice(std::move(device));
}

bool writeDemoSystemFile(const juce::File& folder, const std::vector<SystemFileBlock>& blocks,
                         juce::String& error)
{
    SystemFileWriter writer;
    for (const auto& block : blocks)
        writer.addBlock(block);
    return writer.writeToFile(folder.getChildFile(demoSystemFileName), error);
}
