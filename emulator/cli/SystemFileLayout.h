#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Where one block of a system file goes on the device. */
struct BlockLayout
{
    uint8_t blockCode = 0;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

/** What a device must be to take a system file: its identifiers and the
    blocks, as the file's headers give them. */
struct SystemFileLayout
{
    /** One to three bytes: byte 2 counts unless 0xFF, byte 3 only when byte 2 counts and it is not 0xFF. */
    std::vector<uint8_t> productId;
    uint8_t memberId = 0xFF;
    std::vector<BlockLayout> blocks;

    /** The end of the last byte any block writes in the software area. */
    uint64_t getSoftwareAreaExtent() const;
};

/** Reads every block header of the file, bounded by the bytes it holds. False,
    with the reason in error, when a header is short or its magic is wrong, or a
    block's data runs past the end of the file. The device is read from the
    first header; a later header naming another device is refused. */
bool readSystemFileLayout(const juce::File& file, SystemFileLayout& layout, juce::String& error);

/** The same from bytes in memory. */
bool readSystemFileLayout(const juce::MemoryBlock& bytes, SystemFileLayout& layout, juce::String& error);
