/*
 * Checks the packing that carries 8-bit data in 7-bit bytes: up to seven data bytes form a group
 * behind a head byte that collects their top bits. Fixed packings pin the format down in both
 * directions, random data takes the round trip, and malformed input has to be refused.
 */
#include "emulator/DeviceCodec.h"
#include "DeviceHarness.h"

#include <gtest/gtest.h>

namespace
{
struct PackingCase
{
    Bytes data;
    Bytes packed;
    uint8_t checksum;
};

// In the first case the top bits of bytes 0 and 2 give the head byte 0x01 + 0x04 = 0x05. The
// checksum is the sum of the packed bytes modulo 128: 5 + 1 + 2 + 127 = 135, which leaves 7.
const std::vector<PackingCase> packingCases = {
    {{0x81, 0x02, 0xFF}, {0x05, 0x01, 0x02, 0x7F}, 0x07},
    {Bytes(7, 0x80), {0x7F, 0, 0, 0, 0, 0, 0, 0}, 0x7F},
    {Bytes(8, 0xFF), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01, 0x7F}, 0x78},
    {{}, {}, 0x00},
};
} // namespace

TEST(DeviceCodec, UnpacksKnownPackingsBackToTheirBytes)
{
    for (const auto& c : packingCases)
    {
        Bytes data;
        ASSERT_TRUE(DeviceCodec::unpack(c.packed.data(), c.packed.size(), data));
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(DeviceCodec::checksum(c.packed.data(), c.packed.size()), c.checksum);
        EXPECT_EQ(DeviceCodec::pack(c.data.data(), c.data.size()), c.packed);
        EXPECT_EQ(DeviceCodec::packedLength(c.data.size()), c.packed.size());
    }
}

TEST(DeviceCodec, UnpacksEveryLengthAndEveryByteValue)
{
    juce::Random random(42);
    for (size_t length : {1, 6, 7, 8, 13, 14, 15, 255, 256, 1024, 1120})
    {
        Bytes data(length);
        for (auto& byte : data)
            byte = static_cast<uint8_t>(random.nextInt(256));
        const auto packedData = packed(data);
        ASSERT_EQ(packedData.size(), DeviceCodec::packedLength(length));

        Bytes decoded;
        ASSERT_TRUE(DeviceCodec::unpack(packedData.data(), packedData.size(), decoded)) << length;
        EXPECT_EQ(decoded, data) << length;
    }
    // One head byte for each group begun: 1024 bytes make 147 groups and 1171 bytes, 1120 make
    // exactly 160 and 1280.
    EXPECT_EQ(DeviceCodec::packedLength(1024), 1171u);
    EXPECT_EQ(DeviceCodec::packedLength(1120), 1280u);
}

TEST(DeviceCodec, RefusesMalformedPacking)
{
    const std::vector<Bytes> malformed = {
        {0x80, 0x01},                      // head byte with bit 7
        {0x00, 0x81},                      // data byte with bit 7
        {0x04, 0x01, 0x02},                // head bit for a third byte the group lacks
        {0x00},                            // a head byte with no data after it
        {0x00, 1, 2, 3, 4, 5, 6, 7, 0x02}, // a second head byte alone
    };
    for (const auto& bytes : malformed)
    {
        Bytes out;
        EXPECT_FALSE(DeviceCodec::unpack(bytes.data(), bytes.size(), out)) << bytes.size();
    }
}

TEST(DeviceCodec, ReadsAndWritesNumbersMostSignificantFirst)
{
    struct Case
    {
        uint32_t value;
        int width;
        Bytes bytes;
    };
    // Each byte carries seven bits: 300 is 2 * 128 + 44, so 0x02, 0x2C. 16383 is the largest
    // number two bytes can hold.
    for (const auto& c :
         {Case{1024, 4, {0x00, 0x00, 0x08, 0x00}}, Case{0x0FFFFFFF, 4, {0x7F, 0x7F, 0x7F, 0x7F}},
          Case{300, 2, {0x02, 0x2C}}, Case{16383, 2, {0x7F, 0x7F}}})
    {
        Bytes out;
        DeviceCodec::appendNumber(out, c.value, c.width);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(DeviceCodec::readNumber(c.bytes.data(), c.width), c.value);
    }
}
