/*
 * Builds the exclusive messages sent to the device and judges the ones that come back. A request
 * or packet builder first compares the finished message's length with the capacity, so a message
 * that does not fit leaves the buffer untouched; it then writes header, fields and end of
 * exclusive, carrying the length along as the next write position. A received message passes from
 * parseReply through the frame check, the code check and, for a status reply, the status check.
 * Those inner steps hand on a position in the message, with 0 meaning rejected. Nothing is
 * remembered between calls, so the order of messages is the caller's business.
 */
#include "engine/Protocol.h"

#include "engine/PreparationData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Between the start and the end of exclusive a MIDI byte may use only its low seven bits; a set
// top bit would be taken for a status byte and end the message.
constexpr uint8_t sevenBitMask = 0x7F;
constexpr uint8_t startOption = 0x00;
// Combined with the major version in a block's start request: major 2 travels as 0x42.
constexpr uint8_t versionMajorFlag = 0x40;
constexpr int groupSize = 7;

constexpr uint8_t firstStatusCode = 1;
// Statuses up to this one are turned into a fixed text; those above it bring the device's own text
// along.
constexpr uint8_t lastStatusCode = 63;
constexpr int statusCodeCount = 11;
// Two 14-bit numbers of two bytes each: done, then total.
constexpr int writeProgressBodySize = 4;

// Indexed by status minus firstStatusCode, so the order is part of the protocol: status 6 picks
// entry 5, "Checksum Error". A new text goes at the end and raises statusCodeCount with it; a
// count larger than the list would leave null pointers at its end.
const char* const statusTexts[statusCodeCount] = {
    "Product ID Error",    "Member ID Error", "Format Error",  "Block Code Error",
    "Packet Number Error", "Checksum Error",  "Timeout Error", "Hardware Error",
    "Flash Write Error",   "User Aborted",    "Version Error"};

constexpr char unknownStatusText[] = "Unknown Error";

const char* statusTextFor(uint8_t status)
{
    // The known statuses are 1 to 11. Status 0 and 12 upwards get the unknown text instead of an
    // index outside the table.
    const bool known = status >= firstStatusCode && status < firstStatusCode + statusCodeCount;
    return known ? statusTexts[status - firstStatusCode] : unknownStatusText;
}

// Every preparation message goes to the one model that needs it.
int buildPreparationHeader(uint8_t* buffer, uint8_t code)
{
    int position = 0;
    buffer[position++] = startOfExclusive;
    buffer[position++] = manufacturerId;
    buffer[position++] = updateProtocolId;
    for (int i = 0; i < preparationProductIdSize; ++i)
        buffer[position++] = preparationProductId[i];
    buffer[position++] = code;
    return position;
}

// The start request of the preparation, laid out as under protocol 1: block 0,
// start parameter 0, 256 bytes, version 0.02, and the given packet size.
int buildPreparationStart(uint8_t* buffer, uint32_t packetSize)
{
    // Sent as the four bytes 00 00 02 00, since 256 is 2 * 128.
    constexpr uint32_t preparationDataSize = 256;
    constexpr uint8_t preparationVersionMinor = 2;
    int position = buildPreparationHeader(buffer, startRequestCode);
    buffer[position++] = 0x00;
    buffer[position++] = 0x00;
    encodeValue28(buffer + position, 0);
    position += 4;
    encodeValue28(buffer + position, preparationDataSize);
    position += 4;
    buffer[position++] = 0x00;
    buffer[position++] = preparationVersionMinor;
    encodeValue28(buffer + position, packetSize);
    position += 4;
    buffer[position++] = endOfExclusive;
    return position;
}

// Returns the new length, so the caller carries on writing right behind the number. The field's
// width must agree with packetNumberLength, which the capacity checks rely on.
int appendPacketNumber(uint8_t* buffer, int length, uint8_t protocolCode, uint32_t value)
{
    if (protocolCode == 1)
    {
        encodeValue28(buffer + length, value);
        return length + 4;
    }
    encodeValue14(buffer + length, value);
    return length + 2;
}

// Lets a check leave its reason and return in one statement. 0 can stand for a rejection because a
// code or body position always lies behind the three fixed bytes.
int reject(char* errorText, const char* text)
{
    writeEngineText(errorText, text);
    return 0;
}

// The device's own text runs to its end of exclusive, or to the last byte
// that arrived when the message was cut; the whole message stays within
// 255 characters.
void writeExtendedStatus(char* errorText, const uint8_t* message, int length, int statusPosition)
{
    // The result of snprintf is where the device's text is appended, with no separator: status
    // 0x41 followed by "AB" ends in "0x41AB". The loop stops one short of the text size to keep
    // room for the closing null.
    int used =
        std::snprintf(errorText, engineTextSize, "Rx Status Error(Exp) : 0x%X", message[statusPosition]);
    for (int i = statusPosition + 1; i < length && message[i] != endOfExclusive && used < engineTextSize - 1;
         ++i)
        errorText[used++] = char(message[i]);
    errorText[used] = '\0';
}

// Success hands back the status byte's own position, which is above 0, so a status of 0 reaches
// the caller like any awaited reply. Any other status becomes text and a 0.
int parseStatus(const uint8_t* message, int length, int position, char* errorText)
{
    const uint8_t status = message[position];
    if (status == 0)
        return position;
    if (status <= lastStatusCode)
    {
        std::snprintf(errorText, engineTextSize, "Rx Status Error : %s", statusTextFor(status));
    }
    else
    {
        writeExtendedStatus(errorText, message, length, position);
    }
    return 0;
}

// The frame's fixed part: start, manufacturer, protocol, identifier. Returns
// the position of the code, or 0 with the reason in errorText.
int checkFrame(const uint8_t* message, int length, const SystemFileInfo& info, char* errorText)
{
    // Each test compares the length before it looks at its byte, and the order follows the
    // message, so a short message is rejected at the first byte it lacks.
    if (length < 1 || (message[0] != startOfExclusive && message[0] != endOfExclusive))
        return reject(errorText, "Rx Msg Error(0:Not Exclusive)");
    if (length < 2 || message[1] != manufacturerId)
        return reject(errorText, "Rx Msg Error(1:Not ZARN ID)");
    if (length < 3 || message[2] != updateProtocolId)
        return reject(errorText, "Rx Msg Error(2:VUP ID Error)");
    // The length must cover the identifier before memcmp runs, or the comparison would read past
    // what arrived.
    const int idBytes = countProductIdBytes(info);
    if (length < 3 + idBytes || std::memcmp(message + 3, info.productId, size_t(idBytes)) != 0)
        return reject(errorText, "Rx Msg Error(Product ID Error)");
    return 3 + idBytes;
}
int requestHeaderLength(const SystemFileInfo& info)
{
    return 4 + countProductIdBytes(info);
}

int packetNumberLength(uint8_t protocolCode)
{
    return protocolCode == 1 ? 4 : 2;
}

// One head byte for each started group of seven: 1120 bytes need 160 heads and become 1280, 8
// bytes need 2 and become 10. It must match what packSevenBit writes, since buffers are checked
// against this figure.
int packedLength(uint32_t size)
{
    return static_cast<int>(size + (size + groupSize - 1) / groupSize);
}

// The preparation's messages: header (start, manufacturer, protocol, three
// identifier bytes, code), then as each is laid out below.
constexpr int preparationHeaderLength = 7;
// The 16 bytes are option and block (2), start parameter (4), data size (4), version (2) and
// packet size (4); the last 1 is the end of exclusive. That makes 24.
constexpr int preparationStartLength = preparationHeaderLength + 16 + 1;
// Packet number (4), the closing packet (10) and the end of exclusive, 22 in all. The 10 must
// follow the size of closingPacket if that changes.
constexpr int preparationClosingLength = preparationHeaderLength + 4 + 10 + 1;
} // namespace

int buildRequestHeader(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t code)
{
    // Covers the header alone. The builders below test the whole message first, so that they never
    // stop with only a header written.
    if (capacity < requestHeaderLength(info))
        return 0;
    const int idBytes = countProductIdBytes(info);
    buffer[0] = startOfExclusive;
    buffer[1] = manufacturerId;
    buffer[2] = updateProtocolId;
    std::memcpy(buffer + 3, info.productId, size_t(idBytes));
    buffer[3 + idBytes] = code;
    return 4 + idBytes;
}

// 300 becomes 02 2C, as 2 * 128 + 44. Bits above the fourteenth are dropped without notice: 16384
// is sent as 0, which is why blocks are measured against their fields beforehand.
void encodeValue14(uint8_t* destination, uint32_t value)
{
    destination[0] = uint8_t((value >> 7) & sevenBitMask);
    destination[1] = uint8_t(value & sevenBitMask);
}

uint32_t decodeValue14(const uint8_t* source)
{
    return uint32_t(source[0] & sevenBitMask) << 7 | uint32_t(source[1] & sevenBitMask);
}

void encodeValue28(uint8_t* destination, uint32_t value)
{
    destination[0] = uint8_t((value >> 21) & sevenBitMask);
    destination[1] = uint8_t((value >> 14) & sevenBitMask);
    destination[2] = uint8_t((value >> 7) & sevenBitMask);
    destination[3] = uint8_t(value & sevenBitMask);
}

uint32_t decodeValue28(const uint8_t* source)
{
    return uint32_t(source[0] & sevenBitMask) << 21 | uint32_t(source[1] & sevenBitMask) << 14 |
           uint32_t(source[2] & sevenBitMask) << 7 | uint32_t(source[3] & sevenBitMask);
}

// The bytes 80 01 FF become 05 00 01 7F: the head holds the top bits of the first and third byte
// as bits 0 and 2. Their sum is 133, so the checksum is 5. A length of 0 writes nothing and gives
// checksum 0. The destination must have room for packedLength(length) bytes.
int packSevenBit(const uint8_t* source, uint8_t* destination, int length, uint8_t* checksum)
{
    int written = 0;
    uint32_t sum = 0;
    int headPosition = 0;
    uint8_t head = 0;
    for (int i = 0; i < length; ++i)
    {
        const int place = i % groupSize;
        if (place == 0)
        {
            // The head's place is reserved now and filled later, because its value is known only
            // once the group's last byte has been seen.
            headPosition = written++;
            head = 0;
        }
        head = uint8_t(head | ((source[i] >> 7) << place));
        destination[written] = uint8_t(source[i] & sevenBitMask);
        sum += destination[written++];
        // The second condition closes a last group of fewer than seven bytes, whose head would
        // otherwise be neither written nor summed.
        if (place == groupSize - 1 || i == length - 1)
        {
            destination[headPosition] = head;
            sum += head;
        }
    }
    if (checksum != nullptr)
        *checksum = uint8_t(sum & sevenBitMask);
    return written;
}

namespace
{
// The body position (> 0), -1 for a write progress report, or 0 for a rejection.
int findReplyBody(const uint8_t* message, int length, const SystemFileInfo& info, uint8_t expectedCode,
                  char* errorText, uint32_t* writeProgress)
{
    const int codePosition = checkFrame(message, length, info, errorText);
    if (codePosition == 0)
        return 0;

    // Every reply has at least one byte after its code (a body byte or the
    // end of exclusive), so a positive result always lies inside the message.
    const int body = codePosition + 1;
    if (length <= body)
        return reject(errorText, "Rx Msg Error(Msg Code Error)");

    const uint8_t code = message[codePosition];
    // A caller that did not ask for progress passes null, and the report then has to pass the code
    // test below like any other message. Done 5 of 10 arrives as 00 05 00 0A and is stored as
    // 0x0005000A; 14-bit halves cannot overlap in 16 bits each.
    if (writeProgress != nullptr && code == writeProgressCode)
    {
        if (!replyHasBody(message, length, body, writeProgressBodySize))
            return reject(errorText, "Rx Msg Error(Msg Code Error)");
        *writeProgress = decodeValue14(message + body) << 16 | decodeValue14(message + body + 2);
        return -1;
    }
    // A status reply is let through whatever was awaited, so that a device's refusal is reported
    // with its own reason.
    if (code != expectedCode && code != statusReplyCode)
        return reject(errorText, "Rx Msg Error(Msg Code Error)");
    // Only the code has been checked here, not the fields behind it: the caller asks replyHasBody
    // before reading them.
    if (code != statusReplyCode)
        return body;
    // A status reply that ends right after its code carries no status at all.
    if (message[body] == endOfExclusive)
        return reject(errorText, "Rx Msg Error(Msg Code Error)");
    return parseStatus(message, length, body, errorText);
}
} // namespace

ParsedReply parseReply(const uint8_t* message, int length, const SystemFileInfo& info, uint8_t expectedCode,
                       char* errorText, bool acceptWriteProgress)
{
    ParsedReply parsed;
    const int found = findReplyBody(message, length, info, expectedCode, errorText,
                                    acceptWriteProgress ? &parsed.writeProgress : nullptr);
    // The kind starts as rejected, so a result of 0 needs no branch.
    if (found > 0)
    {
        parsed.kind = ParsedReply::Kind::body;
        parsed.position = found;
    }
    else if (found < 0)
        parsed.kind = ParsedReply::Kind::writeProgress;
    return parsed;
}

void getStatusText(uint8_t status, char* text)
{
    writeEngineText(text, statusTextFor(status));
}

int buildPreparationMessage1(uint8_t* buffer, int capacity)
{
    if (capacity < preparationStartLength)
        return 0;
    // The image travels as one packet, so the announced packet size is the whole image. It is
    // above maximumPacketSize, which limits a block's packets and is not applied here.
    constexpr uint32_t imagePacketSize = preparationImageSize;
    return buildPreparationStart(buffer, imagePacketSize);
}

int buildPreparationMessage2(uint8_t* buffer, int capacity)
{
    // Header 7, packet number 4, packed image 1280, then checksum and end of exclusive: 1293
    // bytes.
    if (capacity < preparationHeaderLength + 4 + packedLength(preparationImageSize) + 2)
        return 0;
    int position = buildPreparationHeader(buffer, dataPacketCode);
    encodeValue28(buffer + position, 0);
    position += 4;
    uint8_t checksum = 0;
    position += packSevenBit(preparationImage, buffer + position, preparationImageSize, &checksum);
    buffer[position++] = checksum;
    buffer[position++] = endOfExclusive;
    return position;
}

int buildPreparationMessage3(uint8_t* buffer, int capacity)
{
    if (capacity < preparationStartLength)
        return 0;
    // Eight bytes pack into ten, the length of the packet that message 4 sends.
    constexpr uint32_t closingPacketSize = 8;
    return buildPreparationStart(buffer, closingPacketSize);
}

int buildPreparationMessage4(uint8_t* buffer, int capacity)
{
    if (capacity < preparationClosingLength)
        return 0;
    // Sent exactly as the device expects it: ten bytes and no checksum.
    static const uint8_t closingPacket[] = {0x06, 0x01, 0x78, 0x7F, 0x1F, 0x01, 0x00, 0x00, 0x00, 0x00};
    int position = buildPreparationHeader(buffer, dataPacketCode);
    encodeValue28(buffer + position, 0);
    position += 4;
    std::memcpy(buffer + position, closingPacket, sizeof(closingPacket));
    position += int(sizeof(closingPacket));
    buffer[position++] = endOfExclusive;
    return position;
}

// With 10 bytes received, the last an end of exclusive, the body ends at 9: four bytes from
// position 5 are there, five are not.
bool replyHasBody(const uint8_t* reply, int length, int position, int count)
{
    if (reply == nullptr || position < 0 || count < 0)
        return false;

    // The end of exclusive closes the body; a reply cut at the buffer's end has none.
    const int bodyEnd = (length > 0 && reply[length - 1] == endOfExclusive) ? length - 1 : length;
    if (position + count > bodyEnd)
        return false;
    // An end of exclusive inside the range means the message was over before the field was
    // complete.
    return std::find(reply + position, reply + position + count, endOfExclusive) == reply + position + count;
}

std::string formatVersion(int major, int minor)
{
    // Minor versions below 10 get a leading zero, so 1 and 5 give "1.05" and 1 and 12 give "1.12".
    char text[16] = {};
    std::snprintf(text, sizeof(text), "%d.%02d", major, minor);
    return text;
}

int buildIdentityRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info)
{
    // The member byte is counted under the same condition that writes it below; the two must
    // change together.
    if (capacity < requestHeaderLength(info) + (info.memberId < noMemberId ? 1 : 0) + 1)
        return 0;
    int length = buildRequestHeader(buffer, capacity, info, identityRequestCode);
    if (info.memberId < noMemberId)
        buffer[length++] = info.memberId;

    buffer[length++] = endOfExclusive;
    return length;
}

int buildVersionRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info)
{
    if (capacity < requestHeaderLength(info) + 2)
        return 0;
    int length = buildRequestHeader(buffer, capacity, info, versionRequestCode);
    buffer[length++] = info.blockCode;
    buffer[length++] = endOfExclusive;
    return length;
}

int buildStartRequest(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                      uint32_t packetSize)
{
    const bool protocol1 = protocolCode == 1;
    // With a three-byte identifier this comes to 24 bytes under protocol 1 and 12 otherwise.
    if (capacity < requestHeaderLength(info) + 2 + (protocol1 ? 8 : 0) + 2 + (protocol1 ? 4 : 0) + 1)
        return 0;

    int length = buildRequestHeader(buffer, capacity, info, startRequestCode);
    buffer[length++] = startOption;
    buffer[length++] = info.blockCode;
    if (protocol1)
    {
        encodeValue28(buffer + length, info.startParameter);
        encodeValue28(buffer + length + 4, info.dataSize);
        length += 8;
    }
    buffer[length++] = static_cast<uint8_t>(info.versionMajor | versionMajorFlag);
    buffer[length++] = info.versionMinor;
    if (protocol1)
    {
        encodeValue28(buffer + length, packetSize);
        length += 4;
    }
    buffer[length++] = endOfExclusive;
    return length;
}

int buildDataPacket(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                    uint32_t packetNumber, const uint8_t* data, uint32_t packetSize)
{
    // For 256 data bytes, a three-byte identifier and protocol 1: 7 + 4 + 293 + 2 = 306. The
    // caller must supply packetSize readable bytes at data, as a short last packet is not padded
    // here.
    if (capacity <
        requestHeaderLength(info) + packetNumberLength(protocolCode) + packedLength(packetSize) + 2)
        return 0;
    int length = buildRequestHeader(buffer, capacity, info, dataPacketCode);
    length = appendPacketNumber(buffer, length, protocolCode, packetNumber);

    uint8_t checksum = 0;
    // The checksum covers the packed data only, not the header or the packet number.
    length += packSevenBit(data, buffer + length, static_cast<int>(packetSize), &checksum);
    buffer[length++] = checksum;
    buffer[length++] = endOfExclusive;
    return length;
}

int buildFillPacket(uint8_t* buffer, int capacity, const SystemFileInfo& info, uint8_t protocolCode,
                    uint32_t packetNumber, uint8_t value)
{
    if (capacity < requestHeaderLength(info) + packetNumberLength(protocolCode) + 3)
        return 0;
    int length = buildRequestHeader(buffer, capacity, info, fillPacketCode);
    length = appendPacketNumber(buffer, length, protocolCode, packetNumber);
    // Split in halves because a full byte could have its top bit set: 0xA5 goes out as 0A 05. No
    // checksum follows.
    buffer[length++] = static_cast<uint8_t>((value >> 4) & 0x0F);
    buffer[length++] = static_cast<uint8_t>(value & 0x0F);
    buffer[length++] = endOfExclusive;
    return length;
}
