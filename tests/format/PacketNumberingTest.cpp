/*
 * Checks blockNumbersFit against a table of block offsets, sizes and start parameters lying on
 * either side of the widths a protocol can carry. Protocol 1 has 28-bit fields, the other codes
 * tried have 14-bit packet numbers.
 */
#include "engine/PacketNumbering.h"

#include <gtest/gtest.h>

namespace
{
struct NumberingCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    uint8_t protocolCode;
    uint32_t packetSize;
    uint32_t blockOffset;
    uint32_t dataSize;
    uint32_t startParameter;
    bool fits;
};

// The first value that no longer fits: 14 bits end at 16383, one below it.
constexpr uint32_t bit14 = 1u << 14;
constexpr uint32_t bit28 = 1u << 28;

// Packet numbers start at blockOffset / packetSize. In OffsetAndSizeTogetherPast14Bits the offset
// gives 16383, which fits, but the 512 bytes need a second packet numbered 16384, which doesn't.
const NumberingCase numberingCases[] = {
    {"LastOf14BitNumbers", 0, 256, 0, bit14 * 256, 0, true},
    {"OnePacketPast14Bits", 0, 256, 0, (bit14 + 1) * 256, 0, false},
    {"OffsetAt14BitsWraps", 0, 256, bit14 * 256, 256, 0, false},
    {"OffsetJustBelow14Bits", 0, 256, (bit14 - 1) * 256, 256, 0, true},
    {"OffsetAndSizeTogetherPast14Bits", 0, 256, (bit14 - 1) * 256, 512, 0, false},
    {"ProtocolZeroSendsNoStartParameter", 0, 256, 0, 256, bit28, true},
    {"UnknownProtocolNumbersIn14Bits", 2, 256, bit14 * 256, 256, 0, false},
    {"ProtocolOneCarries14BitOffset", 1, 256, bit14 * 256, 256, 0, true},
    {"LastOf28BitNumbers", 1, 1, bit28 - 1, 1, 0, true},
    {"OnePacketPast28Bits", 1, 1, bit28 - 1, 2, 0, false},
    {"OffsetAt28Bits", 1, 1, bit28, 1, 0, false},
    {"StartParameterBelow28Bits", 1, 256, 0, 256, bit28 - 1, true},
    {"StartParameterAt28Bits", 1, 256, 0, 256, bit28, false},
    {"DataSizeBelow28Bits", 1, 1024, 0, bit28 - 1024, 0, true},
    {"DataSizeAt28Bits", 1, 1024, 0, bit28, 0, false},
    {"EmptyBlockNumbersNothing", 0, 256, 0xFFFFFF00u, 0, 0, true},
    {"PacketSizeZeroLeftToTheSizeCheck", 0, 0, 0xFFFFFF00u, 256, 0, true},
    {"PacketSizeZeroStillJudgesWideFields", 1, 0, 0, bit28, 0, false},
};

class PacketNumbering : public testing::TestWithParam<NumberingCase>
{
};
} // namespace

TEST_P(PacketNumbering, FitsOnlyWhatTheFieldsCarry)
{
    const auto& c = GetParam();
    SystemFileInfo info;
    info.blockOffset = c.blockOffset;
    info.dataSize = c.dataSize;
    info.startParameter = c.startParameter;
    EXPECT_EQ(blockNumbersFit(info, c.packetSize, c.protocolCode), c.fits);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketNumbering, testing::ValuesIn(numberingCases),
                         [](const testing::TestParamInfo<NumberingCase>& info) { return info.param.name; });
