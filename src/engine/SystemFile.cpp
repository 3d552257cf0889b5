/*
 * Turns the 256-byte header in front of a block into a SystemFileInfo, with the stream reads and
 * moves this takes. A header is refused unless it is whole, starts with the magic string and has
 * at least as much data behind it as it declares, checked in that order. Nothing but the stream's
 * position carries over between calls, so a caller must move past a block's data before it reads
 * the next header.
 */
#include "engine/SystemFile.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr char systemFileMagic[] = "ZARN SYSTEM FILE";
constexpr int magicSize = 16;

constexpr int nameOffset = 16;
constexpr int nameSize = 16;
constexpr int blockOffsetInHeader = 32;
constexpr int blockNameSize = 8;
constexpr int spareByte1Offset = 40;
constexpr int blockCodeOffset = 41;
constexpr int versionMajorOffset = 42;
constexpr int versionMinorOffset = 43;
constexpr int productIdOffset = 44;
constexpr int memberIdOffset = 47;
constexpr int startParameterOffset = 48;
constexpr int spareValueOffset = 52;
constexpr int blockDataOffsetOffset = 56;
constexpr int dataSizeOffset = 60;
constexpr int spareByte2Offset = 66;
constexpr int completionWaitOffset = 68;

// A completion wait of all ones in the file means "no wait".
constexpr uint32_t noCompletionWait = 0xFFFFFFFFu;
constexpr uint8_t absentIdByte = 0xFF;

// Built byte by byte, so neither the host's byte order nor the alignment of source matters: 00 41
// 00 00 gives 0x4100, which is 16640.
uint32_t readLittleEndian32(const uint8_t* source)
{
    return uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 |
           uint32_t(source[3]) << 24;
}

// Some streams deliver less than asked for before their end; keep reading
// until the header is complete or nothing more comes.
int readFully(juce::InputStream& stream, uint8_t* buffer, int count)
{
    int total = 0;
    while (total < count)
    {
        int got = 0;
        readStream(stream, buffer + total, count - total, got);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

void fillInfo(const uint8_t* header, SystemFileInfo& info)
{
    // The field may fill its whole width with no zero in it, so the array in info is one byte
    // longer to hold the end of the text.
    std::memcpy(info.name, header + nameOffset, nameSize);
    info.name[nameSize] = '\0';
    std::memcpy(info.block, header + blockOffsetInHeader, blockNameSize);
    info.block[blockNameSize] = '\0';
    std::memcpy(info.productId, header + productIdOffset, sizeof(info.productId));
    info.memberId = header[memberIdOffset];
    info.spareByte1 = header[spareByte1Offset];
    info.blockCode = header[blockCodeOffset];
    info.versionMajor = header[versionMajorOffset];
    info.versionMinor = header[versionMinorOffset];
    info.startParameter = readLittleEndian32(header + startParameterOffset);
    info.spareValue = readLittleEndian32(header + spareValueOffset);
    info.blockOffset = readLittleEndian32(header + blockDataOffsetOffset);
    info.dataSize = readLittleEndian32(header + dataSizeOffset);
    info.spareByte2 = header[spareByte2Offset];
    const uint32_t wait = readLittleEndian32(header + completionWaitOffset);
    info.completionWaitMs = wait == noCompletionWait ? 0 : wait;
}
} // namespace

int countProductIdBytes(const SystemFileInfo& info)
{
    // The first byte counts even when it is 0xFF, and an absent second byte hides the third: 7D FF
    // 01 counts one byte.
    if (info.productId[1] == absentIdByte)
        return 1;
    return info.productId[2] == absentIdByte ? 2 : 3;
}

bool readSystemFileHeader(juce::InputStream& stream, SystemFileInfo& info, char* errorText)
{
    uint8_t header[systemFileHeaderSize];
    if (readFully(stream, header, systemFileHeaderSize) < systemFileHeaderSize)
    {
        writeEngineText(errorText, headerTooShortText);
        return false;
    }
    if (std::memcmp(header, systemFileMagic, magicSize) != 0)
    {
        writeEngineText(errorText, "Error - Illegal header string.");
        return false;
    }
    // Done before the data size is judged: a refusal below leaves info filled, the two above leave
    // it untouched.
    fillInfo(header, info);

    // Counted in 64 bits: a cut to 32 bits would misjudge files of 4 GiB or more.
    const int64_t dataStart = seekFromCurrent(stream, 0);
    const int64_t bytesLeft = seekFromEnd(stream, 0) - dataStart;
    seekFromStart(stream, dataStart);
    if (bytesLeft < int64_t(info.dataSize))
    {
        writeEngineText(errorText, dataShorterThanHeaderText);
        return false;
    }
    // With a header at 0 and a data size of 16384, a file of 16640 bytes ends with this block; one
    // byte more, and the caller goes on to look for another header.
    info.isLastBlock = bytesLeft == int64_t(info.dataSize);
    return true;
}

bool readStream(juce::InputStream& stream, uint8_t* buffer, int count, int& bytesRead)
{
    // A read error counts as 0 bytes, just like the end of the stream, so readFully stops on
    // either.
    bytesRead = count > 0 ? juce::jmax(0, stream.read(buffer, count)) : 0;
    return true;
}

int64_t seekFromStart(juce::InputStream& stream, int64_t offset)
{
    stream.setPosition(offset);
    return stream.getPosition();
}

int64_t seekFromCurrent(juce::InputStream& stream, int64_t offset)
{
    return seekFromStart(stream, stream.getPosition() + offset);
}

int64_t seekFromEnd(juce::InputStream& stream, int64_t offset)
{
    return seekFromStart(stream, stream.getTotalLength() + offset);
}
