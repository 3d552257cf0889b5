#pragma once

#include "engine/SystemFile.h"

#include <cstdint>
#include <string>

// The exclusive message protocol between the tool and the device.

constexpr uint8_t startOfExclusive = 0xF0;
constexpr uint8_t endOfExclusive = 0xF7;
constexpr uint8_t manufacturerId = 0x7D;
constexpr uint8_t updateProtocolId = 0x23;

constexpr uint8_t identityRequestCode = 0x00;
constexpr uint8_t identityReplyCode = 0x01;
constexpr uint8_t versionRequestCode = 0x02;
constexpr uint8_t versionReplyCode = 0x03;
constexpr uint8_t startRequestCode = 0x04;
constexpr uint8_t statusReplyCode = 0x05;
constexpr uint8_t dataPacketCode = 0x06;
constexpr uint8_t fillPacketCode = 0x08;
constexpr uint8_t writeProgressCode = 0x13;

/** No data packet is larger, whatever size the device announces. */
constexpr uint32_t maximumPacketSize = 1024;

/** A version as every text shows it: "1.05". */
std::string formatVersion(int major, int minor);

// Every builder writes into a buffer of capacity bytes and returns the
// message's length, or 0 (writing nothing) when the message would not fit.

/** The identity request (with the member identifier when it is below 0x80)
    and the version request of the block. */
int buildIdentityRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info);
int buildVersionRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info);

/** The start request of the block; protocol 1 adds the start parameter, the
    data size and the packet size as 28-bit numbers. */
int buildStartRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                      uint32_t packetSize);

/** A data packet: the packet number (28 bits under protocol 1, else 14), the
    packed data and its checksum. */
int buildDataPacket(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                    uint32_t packetNumber, const uint8_t* data, uint32_t packetSize);

/** A fill packet for a packet whose bytes are all value: the number, then the
    value's two halves. */
int buildFillPacket(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                    uint32_t packetNumber, uint8_t value);

/** Writes F0, 7D, 23, the counted product identifier bytes and the code
    (4 + n bytes). */
int buildRequestHeader(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t code);

/** 14-bit number, two bytes, most significant first. */
void encodeValue14(uint8_t* destination, uint32_t value);
uint32_t decodeValue14(const uint8_t* source);

/** 28-bit number, four bytes, most significant first; higher bits are lost. */
void encodeValue28(uint8_t* destination, uint32_t value);
uint32_t decodeValue28(const uint8_t* source);

/** Packs 8-bit data into 7-bit groups (a head byte with the top bits, then up
    to seven bytes); returns the packed length. The checksum (sum of all
    packed bytes AND 0x7F) is stored when checksum is not null. */
int packSevenBit(const uint8_t* source, uint8_t* destination, int length, uint8_t* checksum);

/** What parseReply made of a received message. */
struct ParsedReply
{
    enum class Kind
    {
        rejected,      // the reason is in the error text
        body,          // the awaited reply (or a status of success)
        writeProgress, // a write progress report, taken only when asked for
    };

    Kind kind = Kind::rejected;
    int position = 0;           // body: the position of its first byte, inside the message
    uint32_t writeProgress = 0; // writeProgress: done << 16 | total
};

/** Checks a received message of length bytes against the block's identifier
    and the awaited code; with acceptWriteProgress a write progress report is
    taken too. A rejection leaves its reason in errorText (256 characters).
    Never reads past length. */
ParsedReply parseReply(const uint8_t* message, int length, const SystemFileInfo& info, uint8_t expectedCode,
                       char* errorText, bool acceptWriteProgress);

/** True when count body bytes from position lie inside the received reply of
    length bytes, before its end of exclusive and none of them one: a reply
    too short for a field is never read from beyond what arrived. Every field
    of a reply is read only once this says it is there. */
bool replyHasBody(const uint8_t* reply, int length, int position, int count);

/** Writes the text of a device status code (at most 255 characters). */
void getStatusText(uint8_t status, char* text);

/** The preparation messages. */
int buildPreparationMessage1(uint8_t* buffer, int capacity);
int buildPreparationMessage2(uint8_t* buffer, int capacity);
int buildPreparationMessage3(uint8_t* buffer, int capacity);
int buildPreparationMessage4(uint8_t* buffer, int capacity);
