// nel-alsa-case-file: writes the system file of one real-MIDI scenario.
//
//   nel-alsa-case-file PATH BLOCKS BLOCK_SIZE VERSION
//
// BLOCKS blocks of BLOCK_SIZE bytes each, at version VERSION (M.mm), for the
// device of the three-byte product identifier 10 20 30 and member 01. Block i
// has block code i + 1 and lies at offset i * BLOCK_SIZE of the software area;
// its data is a pattern that differs in every byte and every block, with one
// stretch of equal bytes, so that any byte lost, moved or changed shows.

#include "systemfile/SystemFileWriter.h"

#include <cstdio>

namespace
{
constexpr uint8_t productId[3] = {0x10, 0x20, 0x30};
constexpr uint8_t memberId = 0x01;
constexpr int maxBlocks = 8;
constexpr int maxBlockSize = 1 << 20;

std::vector<uint8_t> blockData(int block, int size)
{
    std::vector<uint8_t> data((size_t)size);
    uint32_t state = 0x9E3779B9u * (uint32_t)(block + 1);
    for (auto& byte : data)
    {
        state = state * 1664525u + 1013904223u;
        byte = (uint8_t)(state >> 24);
    }
    // A stretch of equal bytes, as erased flash holds.
    for (int i = size / 2; i < size / 2 + size / 8; ++i)
        data[(size_t)i] = 0xFF;
    return data;
}

SystemFileBlock makeBlock(int index, int size, int major, int minor)
{
    SystemFileBlock block;
    block.name = "NEL 2ch";
    block.block = "MAIN" + std::to_string(index + 1);
    block.blockCode = (uint8_t)(index + 1);
    block.versionMajor = (uint8_t)major;
    block.versionMinor = (uint8_t)minor;
    std::copy(std::begin(productId), std::end(productId), block.productId);
    block.memberId = memberId;
    block.blockOffset = (uint32_t)(index * size);
    block.completionWaitMs = 0xFFFFFFFFu;
    block.data = blockData(index, size);
    return block;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: nel-alsa-case-file PATH BLOCKS BLOCK_SIZE VERSION\n");
        return 2;
    }
    const int blocks = juce::String(argv[2]).getIntValue();
    const int size = juce::String(argv[3]).getIntValue();
    const juce::String version(argv[4]);
    if (blocks < 1 || blocks > maxBlocks || size < 1 || size > maxBlockSize || !version.containsChar('.'))
    {
        std::fprintf(stderr, "nel-alsa-case-file: bad block count, size or version\n");
        return 2;
    }

    SystemFileWriter writer;
    for (int i = 0; i < blocks; ++i)
        writer.addBlock(makeBlock(i, size, version.upToFirstOccurrenceOf(".", false, false).getIntValue(),
                                  version.fromFirstOccurrenceOf(".", false, false).getIntValue()));

    juce::String error;
    if (!writer.writeToFile(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]), error))
    {
        std::fprintf(stderr, "nel-alsa-case-file: %s\n", error.toRawUTF8());
        return 1;
    }
    return 0;
}
