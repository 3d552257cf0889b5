#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** The device's own readers and writers of the protocol's value encodings,
    kept apart from the tool's so that a fault on one side is not mirrored on
    the other. */
namespace DeviceCodec
{
constexpr uint8_t startOfExclusive = 0xF0;
constexpr uint8_t endOfExclusive = 0xF7;
constexpr uint8_t manufacturerId = 0x7D;
constexpr uint8_t updateProtocolId = 0x23;

constexpr uint8_t identityRequest = 0x00;
constexpr uint8_t identityReply = 0x01;
constexpr uint8_t versionRequest = 0x02;
constexpr uint8_t versionReply = 0x03;
constexpr uint8_t startRequest = 0x04;
constexpr uint8_t statusReply = 0x05;
constexpr uint8_t dataPacket = 0x06;
constexpr uint8_t fillPacket = 0x08;
constexpr uint8_t writeProgressReport = 0x13;

/** Bytes of a packet number or size: 2 under protocol 0, 4 from protocol 1. */
int numberWidth(uint8_t protocolCode);

/** Reads a 14-bit (width 2) or 28-bit (width 4) number, most significant group first. */
uint32_t readNumber(const uint8_t* bytes, int width);
void appendNumber(std::vector<uint8_t>& out, uint32_t value, int width);

/** How many bytes count bytes of 8-bit data take once packed: one head byte per group of 7. */
uint64_t packedLength(uint64_t count);

/** Sum of the bytes, AND 0x7F. */
uint8_t checksum(const uint8_t* bytes, size_t count);

/** Unpacks 7-bit groups back to 8-bit data. False when a byte has bit 7 set or
    a short last group's head byte holds bits for bytes that are not there. */
bool unpack(const uint8_t* packed, size_t count, std::vector<uint8_t>& out);

/** The reverse, for tests that build packets by hand. */
std::vector<uint8_t> pack(const uint8_t* data, size_t count);
} // namespace DeviceCodec
