/*
 * Builds the bytes of a system file from block descriptions: a header and its data for each block,
 * then the trailing bytes. Blocks are added in file order, toBytes lays the whole file out in
 * memory, and writeToFile sends it through a temporary file to its destination. The fields are
 * written as described and not judged, so files that break the updater's rules can be made too.
 */
#include "systemfile/SystemFileWriter.h"

#include <algorithm>
#include <cstring>

namespace
{
// The header layout is written out here apart from the updater's reader on
// purpose: files the tests build this way catch a misplaced field in the reader.
constexpr int magicSize = SystemFileBlock::magicSize;
// Offsets count from the start of the header. Bytes 64, 65 and 67 belong to no field here and stay
// zero.
constexpr int nameOffset = 16;
constexpr int nameSize = SystemFileBlock::nameSize;
constexpr int blockNameOffset = 32;
constexpr int blockNameSize = SystemFileBlock::blockNameSize;
constexpr int spareByte1Offset = 40;
constexpr int blockCodeOffset = 41;
constexpr int versionMajorOffset = 42;
constexpr int versionMinorOffset = 43;
constexpr int productIdOffset = 44;
constexpr int memberIdOffset = 47;
constexpr int startParameterOffset = 48;
constexpr int spareValueOffset = 52;
constexpr int blockOffsetOffset = 56;
constexpr int dataSizeOffset = 60;
constexpr int spareByte2Offset = 66;
constexpr int completionWaitOffset = 68;

// Copies no terminating zero. A shorter text is padded by the zeros writeHeader put there first,
// and a name of exactly 16 characters fills its field to the end.
void writeText(uint8_t* destination, const std::string& text, int fieldSize)
{
    std::memcpy(destination, text.data(), std::min(text.size(), size_t(fieldSize)));
}

// Lowest byte first, whatever the machine's own order: 0x148 is stored as 48 01 00 00.
void writeLittleEndian32(uint8_t* destination, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = uint8_t(value >> (8 * i));
}

// The system's reason when it fails ("No such file or directory").
juce::Result writeBytes(const juce::File& file, const std::vector<uint8_t>& bytes)
{
    juce::FileOutputStream stream(file);
    if (!stream.openedOk())
        return stream.getStatus();
    if (!stream.write(bytes.data(), bytes.size()))
        return stream.getStatus().failed() ? stream.getStatus() : juce::Result::fail("the write failed");
    // The stream buffers, so a full disk may show only here. The status must be read after the
    // flush.
    stream.flush();
    return stream.getStatus();
}
} // namespace

void SystemFileWriter::addBlock(const SystemFileBlock& block)
{
    blocks.push_back(block);
}

void SystemFileWriter::writeHeader(const SystemFileBlock& block, uint8_t* header)
{
    // Must come before the fields, since it supplies the text padding and the unused bytes.
    std::memset(header, 0, headerSize);
    writeText(header, block.magic, magicSize);
    writeText(header + nameOffset, block.name, nameSize);
    writeText(header + blockNameOffset, block.block, blockNameSize);
    header[spareByte1Offset] = block.spareByte1;
    header[blockCodeOffset] = block.blockCode;
    header[versionMajorOffset] = block.versionMajor;
    header[versionMinorOffset] = block.versionMinor;
    std::memcpy(header + productIdOffset, block.productId, sizeof(block.productId));
    header[memberIdOffset] = block.memberId;
    writeLittleEndian32(header + startParameterOffset, block.startParameter);
    writeLittleEndian32(header + spareValueOffset, block.spareValue);
    writeLittleEndian32(header + blockOffsetOffset, block.blockOffset);
    // A data size set in the description wins over the real length, so the header can differ on
    // purpose from the data that follows.
    writeLittleEndian32(header + dataSizeOffset, block.getHeaderDataSize());
    header[spareByte2Offset] = block.spareByte2;
    writeLittleEndian32(header + completionWaitOffset, block.completionWaitMs);
}

std::vector<uint8_t> SystemFileWriter::toBytes() const
{
    std::vector<uint8_t> bytes;
    for (const auto& block : blocks)
    {
        // Kept as an index because resize may move the bytes; the header's address is taken only
        // afterwards.
        const size_t start = bytes.size();
        bytes.resize(start + headerSize);
        writeHeader(block, bytes.data() + start);
        bytes.insert(bytes.end(), block.data.begin(), block.data.end());
    }
    bytes.insert(bytes.end(), trailingBytes.begin(), trailingBytes.end());
    return bytes;
}

bool SystemFileWriter::writeToFile(const juce::File& file, juce::String& error) const
{
    const std::vector<uint8_t> bytes = toBytes();
    // The temporary file is deleted when this object goes out of scope, so a failed write leaves
    // the destination untouched.
    juce::TemporaryFile temporary(file);
    const auto written = writeBytes(temporary.getFile(), bytes);
    if (written.failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + written.getErrorMessage();
        return false;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }
    return true;
}

// Replaces what data held, but only on success; a folder or missing file gives false with the
// error set.
bool SystemFileWriter::readDataFile(const juce::File& file, std::vector<uint8_t>& data, juce::String& error)
{
    juce::MemoryBlock contents;
    if (!file.existsAsFile() || !file.loadFileAsData(contents))
    {
        error = "cannot read data file " + file.getFullPathName();
        return false;
    }
    const auto* begin = static_cast<const uint8_t*>(contents.getData());
    data.assign(begin, begin + contents.getSize());
    return true;
}
