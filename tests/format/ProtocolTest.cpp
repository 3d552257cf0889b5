/*
 * Checks the bytes of the messages built for the device, from the seven-bit packing and number
 * encoding up to complete requests and packets. Packing is tested against fixed vectors and by
 * unpacking with a separate inverse, and the image packet is then taken apart with the same
 * helpers. The last test runs the builders on buffers that are roomy, exact and one byte short, so
 * their lengths and their refusal to overrun are checked together.
 */
#include "engine/Protocol.h"
#include "engine/PreparationData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes pack(const Bytes& source, uint8_t& checksum)
{
    // Packing adds one byte for each group of up to seven, so 8 bytes need 10 and get 11 here. The
    // spare bytes also give an empty source a buffer. The fill 0xEE is above 0x7F and cannot pass
    // for a packed byte.
    Bytes packed(source.size() + source.size() / 7 + 2, 0xEE);
    const int length = packSevenBit(source.data(), packed.data(), int(source.size()), &checksum);
    packed.resize(size_t(length));
    return packed;
}

// The inverse of the packing, written from the format's description.
Bytes unpack(const Bytes& packed)
{
    Bytes data;
    // Each group is a head byte and up to seven data bytes; bit j of the head is the top bit of
    // data byte j. Head 0x05 before 0x01, 0x02, 0x7F has bits 0 and 2 set and gives 0x81, 0x02,
    // 0xFF. The inner bound ends a short last group.
    for (size_t head = 0; head < packed.size(); head += 8)
        for (size_t j = 0; j < 7 && head + 1 + j < packed.size(); ++j)
            data.push_back(uint8_t(packed[head + 1 + j] | (((packed[head] >> j) & 1) << 7)));
    return data;
}

uint8_t sumOf(const Bytes& bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // Head bytes are summed too: 0x05 + 0x01 + 0x02 + 0x7F is 135, and its low seven bits are
    // 0x07.
    return uint8_t(sum & 0x7F);
}

// 0xFF as the second or third byte ends the identifier there: 0x35, 0xFF, 0x12 sends 0x35 alone,
// and the 0x12 is ignored.
SystemFileInfo infoWithId(uint8_t a, uint8_t b, uint8_t c)
{
    SystemFileInfo info;
    info.productId[0] = a;
    info.productId[1] = b;
    info.productId[2] = c;
    return info;
}
} // namespace

TEST(SevenBitPacking, MatchesTheKnownVectors)
{
    struct PackCase
    {
        Bytes source, packed;
        uint8_t checksum;
    };
    const PackCase cases[] = {
        {{0x81, 0x02, 0xFF}, {0x05, 0x01, 0x02, 0x7F}, 0x07},
        {Bytes(7, 0x80), {0x7F, 0, 0, 0, 0, 0, 0, 0}, 0x7F},
        {Bytes(8, 0xFF), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01, 0x7F}, 0x78},
        {{}, {}, 0x00},
        {{0x7F}, {0x00, 0x7F}, 0x7F},
    };
    for (const auto& c : cases)
    {
        // Not zero, so packing must set the checksum rather than add to it; the empty source has
        // to bring it to 0.
        uint8_t checksum = 0xAA;
        EXPECT_EQ(pack(c.source, checksum), c.packed) << "source of " << c.source.size() << " bytes";
        EXPECT_EQ(checksum, c.checksum);
    }
}

TEST(SevenBitPacking, EveryLengthUnpacksToItsSourceWithTheSummedChecksum)
{
    // Lengths just below, at and above multiples of seven, where the last group is short, full or
    // newly begun.
    for (size_t length : {1u, 6u, 7u, 8u, 13u, 14u, 15u, 100u, 1024u, 1120u})
    {
        Bytes source(length);
        for (size_t i = 0; i < length; ++i)
            source[i] = uint8_t(i * 151 + 7);
        uint8_t checksum = 0;
        const Bytes packed = pack(source, checksum);
        SCOPED_TRACE(length);
        // Source length plus its groups of seven rounded up: 15 bytes make 3 groups and 18 packed
        // bytes.
        EXPECT_EQ(packed.size(), length + (length + 6) / 7);
        EXPECT_EQ(unpack(packed), source);
        EXPECT_EQ(checksum, sumOf(packed));
        for (uint8_t b : packed)
            ASSERT_LT(b, 0x80);
    }
}

TEST(SevenBitPacking, ChecksumIsOptionalAndDoesNotChangeTheOutput)
{
    const Bytes source = {0x90, 0x10, 0xF0};
    Bytes packed(4, 0);
    EXPECT_EQ(packSevenBit(source.data(), packed.data(), 3, nullptr), 4);
    EXPECT_EQ(packed, (Bytes{0x05, 0x10, 0x10, 0x70}));
}

TEST(ValueEncoding, FourteenAndTwentyEightBitNumbersRoundTrip)
{
    struct ValueCase
    {
        uint32_t value;
        Bytes as14, as28;
    };
    // Seven bits a byte, highest first: 1120 is 8 * 128 + 96, hence 0x08, 0x60. Bits beyond the
    // width are dropped without notice, as the last two rows show, so callers must check the range
    // beforehand.
    const ValueCase cases[] = {
        {0, {0, 0}, {0, 0, 0, 0}},
        {1024, {0x08, 0x00}, {0x00, 0x00, 0x08, 0x00}},
        {1120, {0x08, 0x60}, {0x00, 0x00, 0x08, 0x60}},
        {0x3FFF, {0x7F, 0x7F}, {0x00, 0x00, 0x7F, 0x7F}},
        {0x0FFFFFFF, {0x7F, 0x7F}, {0x7F, 0x7F, 0x7F, 0x7F}},
        {0x12345678, {0x2C, 0x78}, {0x11, 0x51, 0x2C, 0x78}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        Bytes out14(2), out28(4);
        encodeValue14(out14.data(), c.value);
        encodeValue28(out28.data(), c.value);
        EXPECT_EQ(out14, c.as14);
        EXPECT_EQ(out28, c.as28);
        EXPECT_EQ(decodeValue14(out14.data()), c.value & 0x3FFF);
        EXPECT_EQ(decodeValue28(out28.data()), c.value & 0x0FFFFFFF);
    }
}

TEST(RequestHeader, CarriesOneTwoOrThreeIdentifierBytesBeforeTheCode)
{
    struct HeaderCase
    {
        SystemFileInfo info;
        Bytes expected;
    };
    const HeaderCase cases[] = {
        {infoWithId(0x35, 0xFF, 0x12), {0xF0, 0x7D, 0x23, 0x35, 0x02}},
        {infoWithId(0x35, 0x12, 0xFF), {0xF0, 0x7D, 0x23, 0x35, 0x12, 0x02}},
        {infoWithId(0x35, 0x12, 0x34), {0xF0, 0x7D, 0x23, 0x35, 0x12, 0x34, 0x02}},
    };
    for (const auto& c : cases)
    {
        Bytes buffer(16, 0xEE);
        const int length = buildRequestHeader(buffer.data(), int(buffer.size()), c.info, versionRequestCode);
        buffer.resize(size_t(length));
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(StatusText, EveryCodeHasItsTableText)
{
    const char* const texts[] = {"Unknown Error",     "Product ID Error", "Member ID Error",
                                 "Format Error",      "Block Code Error", "Packet Number Error",
                                 "Checksum Error",    "Timeout Error",    "Hardware Error",
                                 "Flash Write Error", "User Aborted",     "Version Error"};
    for (int status = 0; status < 256; ++status)
    {
        char text[engineTextSize];
        // A text written without its terminator would run on into these bytes and fail the
        // comparison.
        std::memset(text, 'x', sizeof(text));
        getStatusText(uint8_t(status), text);
        // The table is indexed by status only from 1 to 11; 0 and everything above share the first
        // text.
        const char* expected = status >= 1 && status <= 11 ? texts[status] : "Unknown Error";
        EXPECT_STREQ(text, expected) << "status " << status;
    }
}

namespace
{
Bytes preparationHeader(uint8_t code)
{
    return {0xF0, 0x7D, 0x23, preparationProductId[0], preparationProductId[1], preparationProductId[2],
            code};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes built(int (*builder)(uint8_t*, int))
{
    Bytes buffer(2048, 0xEE);
    const int length = builder(buffer.data(), int(buffer.size()));
    buffer.resize(size_t(length));
    return buffer;
}
} // namespace

TEST(PreparationMessages, StartRequestsAreByteForByteAsListed)
{
    // The two requests differ in the last number before 0xF7. Here 0x08, 0x60 is 1120, the number
    // of bytes that the 1280 packed bytes of message 2 unpack to; in message 3 it is 8.
    const Bytes p1 = concat(preparationHeader(0x04), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                                      0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x60, 0xF7});
    const Bytes p3 = concat(preparationHeader(0x04), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                                      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0xF7});
    EXPECT_EQ(p1.size(), 24u);
    EXPECT_EQ(built(buildPreparationMessage1), p1);
    EXPECT_EQ(built(buildPreparationMessage3), p3);
}

TEST(PreparationMessages, ClosingPacketHasTenFixedBytesAndNoChecksum)
{
    const Bytes p4 = concat(preparationHeader(0x06), {0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x78, 0x7F, 0x1F,
                                                      0x01, 0x00, 0x00, 0x00, 0x00, 0xF7});
    EXPECT_EQ(p4.size(), 22u);
    EXPECT_EQ(built(buildPreparationMessage4), p4);
}

TEST(PreparationMessages, ImagePacketCarriesThePackedImageAndItsChecksum)
{
    const Bytes p2 = built(buildPreparationMessage2);
    // 7 header bytes, 4 for the packet number, 1280 packed, the checksum and 0xF7 make 1293. The
    // fixed positions below rely on it, so a wrong length must end the test.
    ASSERT_EQ(p2.size(), 1293u);
    EXPECT_EQ(Bytes(p2.begin(), p2.begin() + 11), concat(preparationHeader(0x06), {0, 0, 0, 0}));
    const Bytes packed(p2.begin() + 11, p2.begin() + 11 + 1280);
    EXPECT_EQ(unpack(packed), Bytes(preparationImage, preparationImage + preparationImageSize));
    EXPECT_EQ(p2[1291], sumOf(packed));
    EXPECT_EQ(p2[1292], 0xF7);
    // Leaves out the first and last byte, 0xF0 and 0xF7; between them MIDI allows only values
    // below 0x80.
    for (size_t i = 1; i + 1 < p2.size(); ++i)
        ASSERT_LT(p2[i], 0x80) << "byte " << i;
}

TEST(MessageBuilders, TakeABufferOfExactlyTheirLengthAndRefuseOneByteLess)
{
    SystemFileInfo withMember = infoWithId(0x35, 0x12, 0x34);
    withMember.memberId = 0x05;
    const SystemFileInfo oneByteId = infoWithId(0x35, 0xFF, 0xFF); // member 0: sent too
    SystemFileInfo noMember = infoWithId(0x35, 0x12, 0xFF);
    // A member of 0x80 is left out of the message: an identity request with two id bytes is then 6
    // + 1 = 7 long, where a member would make it 8.
    noMember.memberId = 0x80;
    const std::vector<uint8_t> data(1024, 0x5A);

    using Build = std::function<int(uint8_t*, int)>;
    struct BuilderCase
    {
        const char* what;
        Build build;
        int length;
    };
    // Lengths add up from the parts. For 1024 bytes under protocol 1 they are 7 for the header, 4
    // for the number, 1024 + 147 packed, the checksum and 0xF7, 1184 in all. Protocol 0 numbers
    // take 2 bytes instead of 4.
    const BuilderCase cases[] = {
        {"header", [&](uint8_t* b, int n) { return buildRequestHeader(b, n, withMember, 0x02); }, 7},
        {"identity, member", [&](uint8_t* b, int n) { return buildIdentityRequest(b, n, withMember); }, 9},
        {"identity, one id byte", [&](uint8_t* b, int n) { return buildIdentityRequest(b, n, oneByteId); },
         7},
        {"identity, no member", [&](uint8_t* b, int n) { return buildIdentityRequest(b, n, noMember); }, 7},
        {"version", [&](uint8_t* b, int n) { return buildVersionRequest(b, n, noMember); }, 8},
        {"start, protocol 0", [&](uint8_t* b, int n) { return buildStartRequest(b, n, withMember, 0, 256); },
         12},
        {"start, protocol 1", [&](uint8_t* b, int n) { return buildStartRequest(b, n, withMember, 1, 256); },
         24},
        {"data of 1, protocol 0",
         [&](uint8_t* b, int n) { return buildDataPacket(b, n, withMember, 0, 3, data.data(), 1); }, 13},
        {"data of 7, protocol 1",
         [&](uint8_t* b, int n) { return buildDataPacket(b, n, withMember, 1, 3, data.data(), 7); }, 21},
        {"data of 1024, protocol 1",
         [&](uint8_t* b, int n) { return buildDataPacket(b, n, withMember, 1, 3, data.data(), 1024); }, 1184},
        {"fill, protocol 0", [&](uint8_t* b, int n) { return buildFillPacket(b, n, withMember, 0, 3, 0xFF); },
         12},
        {"fill, protocol 1", [&](uint8_t* b, int n) { return buildFillPacket(b, n, withMember, 1, 3, 0xFF); },
         14},
        {"preparation 1", buildPreparationMessage1, 24},
        {"preparation 2", buildPreparationMessage2, 1293},
        {"preparation 3", buildPreparationMessage3, 24},
        {"preparation 4", buildPreparationMessage4, 22},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes roomy(2048, 0xEE);
        EXPECT_EQ(c.build(roomy.data(), int(roomy.size())), c.length);

        Bytes exact(size_t(c.length), 0xEE);
        EXPECT_EQ(c.build(exact.data(), c.length), c.length);
        EXPECT_TRUE(std::equal(exact.begin(), exact.end(), roomy.begin()))
            << "the same bytes in a buffer of its size";

        // Keeps the full length while the builder is told one byte less, so a write past the
        // stated end lands inside the vector and shows up in the comparison.
        Bytes tooSmall(size_t(c.length), 0xEE);
        EXPECT_EQ(c.build(tooSmall.data(), c.length - 1), 0);
        EXPECT_EQ(tooSmall, Bytes(size_t(c.length), 0xEE)) << "nothing written into a buffer too small";
    }
}
