#pragma once

#include "engine/SystemFile.h"

#include <cstdint>

/** Why a run stops before a block's start request: its size or offset is
    not whole packets, or its numbers do not fit their fields. */
constexpr const char* packetSizeErrorText = "Error - Packet size is not correct.";
constexpr const char* blockNumberingErrorText =
    "Error - Block is too large for the device's packet numbering.";

/** The packet size the updater uses for a device that announces this one:
    never above the protocol's largest packet. */
uint32_t usablePacketSize(uint32_t announcedPacketSize);

/** Whether the block is whole packets of this size: the size is not 0 and
    both the block's offset and its data size are multiples of it. */
bool blockIsWholePackets(const SystemFileInfo& info, uint32_t packetSize);

/** Whether every number of the block that travels inside a message fits its
    field: the packet numbers (blockOffset / packetSize onwards, one per
    packet) in 14 bits under protocol 0 and in 28 bits under protocol 1, and
    under protocol 1 the start parameter and the data size in 28 bits. A
    number that does not fit would lose its high bits on the wire and the
    device would store the block in the wrong place. A packet size of 0 is
    left to the packet size check: only the 28-bit fields are judged then. */
bool blockNumbersFit(const SystemFileInfo& info, uint32_t packetSize, uint8_t protocolCode);
