#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** One block of a system file as a writer describes it: every header field,
    and the data that follows the header. The defaults make a valid block
    for a one-byte product identifier with no member identifier. */
struct SystemFileBlock
{
    /** The sizes of the header's text fields, in bytes. */
    static constexpr int magicSize = 16;
    static constexpr int nameSize = 16;
    static constexpr int blockNameSize = 8;

    /** Written as magicSize bytes; shorter texts are padded with zero bytes, longer ones cut. */
    std::string magic = "ZARN SYSTEM FILE";
    /** At most nameSize bytes are written. */
    std::string name;
    /** At most blockNameSize bytes are written. */
    std::string block;
    uint8_t spareByte1 = 0;
    uint8_t blockCode = 0;
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 0;
    /** 0xFF marks an absent second or third byte. */
    uint8_t productId[3] = {0x01, 0xFF, 0xFF};
    /** 0x80 or more means none. */
    uint8_t memberId = 0x80;
    uint32_t startParameter = 0;
    uint32_t spareValue = 0;
    uint32_t blockOffset = 0;
    /** The header's data size; without a value, the length of data. */
    std::optional<uint32_t> dataSize;
    uint8_t spareByte2 = 0;
    /** As stored in the file: 0xFFFFFFFF is the file's way of saying no wait. */
    uint32_t completionWaitMs = 0;
    std::vector<uint8_t> data;

    uint32_t getHeaderDataSize() const { return dataSize.value_or(uint32_t(data.size())); }
};
