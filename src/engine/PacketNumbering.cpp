/*
 * Tells whether a block's packet numbers fit their 14 or 28 bits and whether it divides into whole
 * packets, and caps an announced packet size.
 */
#include "engine/PacketNumbering.h"

#include "engine/Protocol.h"

#include <algorithm>

namespace
{
constexpr uint64_t limitOf14Bits = uint64_t{1} << 14;
constexpr uint64_t limitOf28Bits = uint64_t{1} << 28;
} // namespace

bool blockNumbersFit(const SystemFileInfo& info, uint32_t packetSize, uint8_t protocolCode)
{
    const bool wide = protocolCode == 1;
    if (wide && (info.startParameter >= limitOf28Bits || info.dataSize >= limitOf28Bits))
        return false;

    if (packetSize == 0)
        return true;

    // Packets are numbered from the block's offset on, as they are sent.
    const uint64_t packets = info.dataSize / packetSize;
    if (packets == 0)
        return true;

    // With 256-byte packets, 4194304 bytes at offset 0 end at packet 16383, the last that fits 14
    // bits; at offset 256 they end at 16384 and do not.
    const uint64_t lastPacket = info.blockOffset / packetSize + packets - 1;
    return lastPacket < (wide ? limitOf28Bits : limitOf14Bits);
}

uint32_t usablePacketSize(uint32_t announcedPacketSize)
{
    return std::min(announcedPacketSize, maximumPacketSize);
}

bool blockIsWholePackets(const SystemFileInfo& info, uint32_t packetSize)
{
    // Zero is tested first, as the remainders cannot be taken by it.
    return packetSize != 0 && info.blockOffset % packetSize == 0 && info.dataSize % packetSize == 0;
}
