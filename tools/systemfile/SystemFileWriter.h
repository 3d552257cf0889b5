#pragma once

#include "systemfile/SystemFileBlock.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Builds system files block by block, for the tests, the emulated device,
    the demo, the benchmarks and nlbtool. The updater itself never writes
    one. Blocks are written exactly as described, broken ones included, so
    that files the reader must reject can be made as easily as good ones. */
class SystemFileWriter
{
public:
    static constexpr int headerSize = 256;

    SystemFileWriter() = default;

    void addBlock(const SystemFileBlock& block);
    int getNumBlocks() const { return int(blocks.size()); }

    /** Bytes written after the last block, as they are (for files with trailing junk). */
    void setTrailingBytes(std::vector<uint8_t> bytes) { trailingBytes = std::move(bytes); }

    /** The whole file. */
    std::vector<uint8_t> toBytes() const;

    /** Writes the file through a temporary file that replaces file only when
        everything was written; on failure nothing changes and error says why. */
    bool writeToFile(const juce::File& file, juce::String& error) const;

    /** The 256 header bytes of one block. */
    static void writeHeader(const SystemFileBlock& block, uint8_t* header);

    /** Reads a whole file as block data; false with the reason in error. */
    static bool readDataFile(const juce::File& file, std::vector<uint8_t>& data, juce::String& error);

private:
    std::vector<SystemFileBlock> blocks;
    std::vector<uint8_t> trailingBytes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SystemFileWriter)
};
