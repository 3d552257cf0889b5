/*
 * Converts between 8-bit values and the 7-bit bytes that may stand inside a MIDI exclusive
 * message. Numbers are split into 7-bit groups; data goes in groups of seven behind a head byte
 * that gathers their top bits. The functions keep no state, and unpack reverses pack.
 */
#include "emulator/DeviceCodec.h"

#include <algorithm>

namespace DeviceCodec
{
namespace
{
constexpr size_t groupSize = 7;
}

int numberWidth(uint8_t protocolCode)
{
    return protocolCode == 0 ? 2 : 4;
}

uint32_t readNumber(const uint8_t* bytes, int width)
{
    uint32_t value = 0;
    // At width 2 the bytes 0x02 0x10 give 2 * 128 + 16 = 272.
    for (int i = 0; i < width; ++i)
        value = (value << 7) | (bytes[i] & 0x7Fu);
    return value;
}

void appendNumber(std::vector<uint8_t>& out, uint32_t value, int width)
{
    // Bits above 7 * width are dropped without notice: at width 2, 16384 goes out as 0 0.
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>((value >> (7 * i)) & 0x7Fu));
}

uint64_t packedLength(uint64_t count)
{
    // Rounds the group count up: 256 bytes need 37 heads, 293 bytes in all.
    return count + (count + groupSize - 1) / groupSize;
}

uint8_t checksum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum & 0x7Fu);
}

bool unpack(const uint8_t* packed, size_t count, std::vector<uint8_t>& out)
{
    size_t position = 0;
    while (position < count)
    {
        const uint8_t head = packed[position++];
        const size_t inGroup = std::min(groupSize, count - position);
        // With 4 bytes left, head 0x10 claims a fifth and is refused, as is a head with nothing
        // behind it.
        if (head >= 0x80 || inGroup == 0 || (head >> inGroup) != 0)
            return false;

        for (size_t j = 0; j < inGroup; ++j)
        {
            const uint8_t low = packed[position++];
            if (low >= 0x80)
                return false;
            out.push_back(static_cast<uint8_t>(low | (((head >> j) & 1u) << 7)));
        }
    }
    return true;
}

std::vector<uint8_t> pack(const uint8_t* data, size_t count)
{
    std::vector<uint8_t> out;
    for (size_t start = 0; start < count; start += groupSize)
    {
        const size_t inGroup = std::min(groupSize, count - start);
        uint8_t head = 0;
        for (size_t j = 0; j < inGroup; ++j)
            head = static_cast<uint8_t>(head | ((data[start + j] >> 7) << j));
        out.push_back(head);
        for (size_t j = 0; j < inGroup; ++j)
            out.push_back(static_cast<uint8_t>(data[start + j] & 0x7Fu));
    }
    return out;
}
} // namespace DeviceCodec
