/*
 * Generates system files of a chosen size: for each block a header, then its packets, all through
 * one packet-sized buffer. The generator state and the packet index run on across blocks, so equal
 * specs give equal data bytes.
 */
#include "BenchSystemFile.h"

#include "systemfile/SystemFileWriter.h"

#include <vector>

namespace
{
constexpr uint8_t erasedValue = 0xFF;
constexpr uint64_t variedPacketEvery = 16;

SystemFileBlock headerOf(const BenchFileSpec& spec, int index)
{
    SystemFileBlock block;
    block.name = "BENCHDEVICE";
    block.block = "BLOCK" + std::to_string(index + 1);
    block.blockCode = static_cast<uint8_t>(index + 1);
    block.versionMajor = 1;
    block.versionMinor = 2;
    for (int i = 0; i < 3; ++i)
        block.productId[i] = benchProductId[i];
    block.memberId = benchMemberId;
    // Blocks lie end to end: with 4096-byte blocks, index 2 starts at 8192.
    block.blockOffset = static_cast<uint32_t>(index) * benchBlockBytes(spec);
    block.dataSize = benchBlockBytes(spec);
    const bool last = index == spec.blocks - 1;
    // The file's way of saying "no wait" is 0xFFFFFFFF.
    block.completionWaitMs = last && spec.completionWaitMs > 0 ? spec.completionWaitMs : 0xFFFFFFFF;
    return block;
}

void fillPacket(std::vector<uint8_t>& packet, uint64_t packetIndex, bool mostlyErased, uint32_t& state)
{
    // In a mostly erased file packets 0, 16, 32 and so on are varied, counted over the whole file
    // and not per block.
    const bool varied = !mostlyErased || packetIndex % variedPacketEvery == 0;
    for (auto& byte : packet)
    {
        if (!varied)
        {
            byte = erasedValue;
            continue;
        }
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of a generator of this kind repeat after
        // very few steps.
        byte = static_cast<uint8_t>(state >> 16);
    }
}
} // namespace

uint32_t benchBlockBytes(const BenchFileSpec& spec)
{
    return static_cast<uint32_t>(spec.dataBytes / static_cast<uint64_t>(spec.blocks));
}

uint64_t benchPacketCount(const BenchFileSpec& spec)
{
    return spec.dataBytes / spec.packetBytes;
}

bool writeBenchSystemFile(const juce::File& file, const BenchFileSpec& spec)
{
    // juce::FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;

    std::vector<uint8_t> packet(spec.packetBytes);
    uint8_t header[SystemFileWriter::headerSize] = {};
    uint32_t state = 12345u;
    uint64_t packetIndex = 0;

    for (int index = 0; index < spec.blocks; ++index)
    {
        SystemFileWriter::writeHeader(headerOf(spec, index), header);
        if (!out.write(header, sizeof(header)))
            return false;

        // Writes whole packets only, so the block size must be a multiple of packetBytes to agree
        // with the header's dataSize.
        for (uint32_t sent = 0; sent < benchBlockBytes(spec); sent += spec.packetBytes)
        {
            fillPacket(packet, packetIndex++, spec.mostlyErased, state);
            if (!out.write(packet.data(), packet.size()))
                return false;
        }
    }
    // Flushed before the status is read, so that a failure in the last buffered bytes counts too.
    out.flush();
    return out.getStatus().wasOk();
}
