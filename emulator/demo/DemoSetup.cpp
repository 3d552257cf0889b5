#include "DemoSetup.h"

#include "emulator/EmulatedPortBackend.h"
#include "systemfile/SystemFileWriter.h"

const char* const demoSystemFileName = "NelDemoSystem.nlb";

namespace
{
const uint8_t demoProductId[3] = {0x10, 0x20, 0x30};
constexpr uint8_t demoMemberId = 0x01;
const char* const demoDeviceName = "NEL 2ch Demo";
const char* const blockNames[] = {"MAIN", "DSP", "PANEL", "BOOT", "FONT", "VOICE", "FX", "EXTRA"};

// Status the device answers a refused step with: "Hardware Error".
constexpr int refusalStatus = 8;
// The start-up check asks once for the identity and once for the version, so
// the update's first ones are the second of each.
constexpr int firstUpdateOccurrence = 1;
// Write reports per block under deferred writing, and their spacing.
constexpr int writeReportsPerBlock = 8;
constexpr int writeReportIntervalMs = 150;

std::vector<uint8_t> demoData(int blockIndex, int size)
{
    std::vector<uint8_t> data(static_cast<size_t>(size));
    uint32_t value = 0x9E3779B9u * uint32_t(blockIndex + 1);
    for (auto& byte : data)
    {
        value = value * 1664525u + 1013904223u;
        byte = uint8_t(value >> 24);
    }
    return data;
}

Fault refusalFor(const DemoOptions& options)
{
    Fault fault;
    fault.kind = FaultKind::status;
    fault.value = refusalStatus;
    fault.index = firstUpdateOccurrence;
    if (options.failStep == "identity")
        fault.step = DeviceStep::identity;
    else if (options.failStep == "version")
        fault.step = DeviceStep::version;
    else if (options.failStep == "start")
    {
        fault.step = DeviceStep::start;
        fault.index = 0;
    }
    else
    {
        fault.step = DeviceStep::data;
        fault.index = options.failPacket;
    }
    return fault;
}

Fault delayFor(DeviceStep step, int index, int delayMs)
{
    Fault fault;
    fault.step = step;
    fault.index = index;
    fault.kind = FaultKind::delayMs;
    fault.value = delayMs;
    return fault;
}

// Every reply comes late except the start-up check's identity reply, which
// the tool awaits for only a few milliseconds: with it late, the demo would
// never get past the check.
void addReplyDelays(DeviceBehaviour& behaviour, const DemoOptions& options)
{
    if (options.replyDelayMs == 0)
        return;

    for (int block = 0; block < options.blocks; ++block)
        behaviour.faults.push_back(
            delayFor(DeviceStep::identity, firstUpdateOccurrence + block, options.replyDelayMs));
    for (auto step : {DeviceStep::version, DeviceStep::start, DeviceStep::data})
        behaviour.faults.push_back(delayFor(step, -1, options.replyDelayMs));
}

std::vector<PacketProgress> writeReports(const DemoOptions& options)
{
    // The device writes a block once it has all of it: the reports come while
    // the tool waits for the acknowledgement of the block's last packet.
    std::vector<PacketProgress> reports;
    const int packetsPerBlock = options.blockSize / options.packetSize;
    for (int block = 0; block < options.blocks; ++block)
    {
        PacketProgress progress;
        progress.packetIndex = (block + 1) * packetsPerBlock - 1;
        for (int done = 1; done <= writeReportsPerBlock; ++done)
            progress.reports.push_back({uint16_t(done), uint16_t(writeReportsPerBlock)});
        reports.push_back(progress);
    }
    return reports;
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
        block.versionMajor = options.fileMajor;
        block.versionMinor = options.fileMinor;
        std::copy(demoProductId, demoProductId + 3, block.productId);
        block.memberId = demoMemberId;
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
    behaviour.protocolCode = uint8_t(options.protocol);
    behaviour.packetSize = uint32_t(options.packetSize);
    addReplyDelays(behaviour, options);
    for (const auto& block : blocks)
    {
        behaviour.installedVersions[block.blockCode] = {options.installedMajor, options.installedMinor};
        behaviour.blockOffsets[block.blockCode] = block.blockOffset;
        behaviour.blockSizes[block.blockCode] = block.getHeaderDataSize();
    }

    behaviour.deferredWriting = options.deferredWriting;
    if (options.deferredWriting)
    {
        behaviour.writeProgress = writeReports(options);
        behaviour.progressIntervalMs = writeReportIntervalMs;
    }

    if (options.failStep.isNotEmpty())
        behaviour.faults.push_back(refusalFor(options));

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
