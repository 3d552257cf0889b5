/*
 * Reads a system file as a chain of blocks, each a 256-byte header followed by its data, and
 * records where each block goes in the device's memory. The first header sets the product and
 * member identifiers, and later headers must match them. The file overload loads the bytes and
 * hands them to the overload that parses them.
 */
#include "SystemFileLayout.h"

#include <cstring>

namespace
{
constexpr size_t headerSize = 256;
constexpr const char* magic = "ZARN SYSTEM FILE";
constexpr size_t magicSize = 16;
constexpr size_t blockCodeAt = 41;
constexpr size_t versionMajorAt = 42;
constexpr size_t versionMinorAt = 43;
constexpr size_t productIdAt = 44;
constexpr size_t memberIdAt = 47;
constexpr size_t offsetAt = 56;
constexpr size_t sizeAt = 60;
constexpr uint8_t absentByte = 0xFF;

uint32_t readLittleEndian32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more would
    // otherwise reach the sign bit of an int. Bytes 00 10 00 00 give 0x1000.
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

// The identifier has one to three bytes and ends at the first absent byte after the first: 01 FF
// 05 gives just 01.
std::vector<uint8_t> countedProductId(const uint8_t* header)
{
    std::vector<uint8_t> id{header[productIdAt]};
    if (header[productIdAt + 1] != absentByte)
    {
        id.push_back(header[productIdAt + 1]);
        if (header[productIdAt + 2] != absentByte)
            id.push_back(header[productIdAt + 2]);
    }
    return id;
}

BlockLayout describeBlock(const uint8_t* header)
{
    BlockLayout block;
    block.blockCode = header[blockCodeAt];
    block.versionMajor = header[versionMajorAt];
    block.versionMinor = header[versionMinorAt];
    block.offset = readLittleEndian32(header + offsetAt);
    block.size = readLittleEndian32(header + sizeAt);
    return block;
}
} // namespace

uint64_t SystemFileLayout::getSoftwareAreaExtent() const
{
    uint64_t extent = 0;
    for (const auto& block : blocks)
        extent = std::max(extent, (uint64_t)block.offset + block.size);
    return extent;
}

bool readSystemFileLayout(const juce::MemoryBlock& bytes, SystemFileLayout& layout, juce::String& error)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    const size_t total = bytes.getSize();
    layout = {};

    // The second condition sends an empty file through the loop once, where it fails as a short
    // header instead of passing with no blocks.
    for (size_t position = 0; position < total || layout.blocks.empty();)
    {
        const auto name = "block " + juce::String((int)layout.blocks.size() + 1);
        // The position never passes the total, so this unsigned subtraction cannot wrap; the size
        // check below keeps that true for the next round.
        if (total - position < headerSize)
        {
            error = name + ": header cut short";
            return false;
        }
        const uint8_t* header = data + position;
        if (std::memcmp(header, magic, magicSize) != 0)
        {
            error = name + ": not a system file header";
            return false;
        }
        if (layout.blocks.empty())
        {
            layout.productId = countedProductId(header);
            layout.memberId = header[memberIdAt];
        }
        else if (countedProductId(header) != layout.productId || header[memberIdAt] != layout.memberId)
        {
            error = name + ": made for another device";
            return false;
        }

        const auto block = describeBlock(header);
        position += headerSize;
        // Compared with the bytes left rather than added to the position, so a huge size cannot
        // overflow. In a 1256-byte file the first block may hold at most 1000 bytes.
        if (block.size > total - position)
        {
            error = name + ": data runs past the end of the file";
            return false;
        }
        position += block.size;
        // Blocks accepted before a later failure stay in the layout, so its content counts only
        // when the result is true.
        layout.blocks.push_back(block);
    }
    return true;
}

bool readSystemFileLayout(const juce::File& file, SystemFileLayout& layout, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    return readSystemFileLayout(bytes, layout, error);
}
