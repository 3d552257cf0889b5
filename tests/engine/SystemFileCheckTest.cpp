/*
 * Feeds whole system files, built in memory, to checkSystemFile and compares the verdict with what
 * each fixture expects. The parameterised test runs over the list from systemFileFixtures and
 * looks at acceptance, or at the first finding's fault and block. Two separate tests pin the exact
 * wording of the reason for a partial tail and for an empty file.
 */
#include "SystemFileFixtures.h"

#include "engine/SystemFileCheck.h"

#include <gmock/gmock.h>

namespace
{
SystemFileVerdict checkBytes(const std::vector<uint8_t>& bytes)
{
    // With false the stream reads the vector's own memory instead of a copy, so the bytes must
    // outlive it.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    return checkSystemFile(stream);
}

class WholeFileCheck : public testing::TestWithParam<SystemFileFixture>
{
};
} // namespace

TEST_P(WholeFileCheck, FindsTheFaultInItsBlockOrAcceptsTheFile)
{
    const auto& fixture = GetParam();

    const auto verdict = checkBytes(fixture.bytes);

    if (!fixture.fault.has_value())
    {
        EXPECT_TRUE(verdict.isAccepted()) << verdict.getReason();
        EXPECT_EQ(verdict.blocks.size(), 3u);
        EXPECT_TRUE(verdict.blocks.back().info.isLastBlock);
        return;
    }
    ASSERT_FALSE(verdict.isAccepted());
    // Only the first finding is compared, so further ones do not fail the test: CountedIdByte0x80
    // changes all three blocks and expects block 1.
    EXPECT_EQ(verdict.findings.front().fault, *fixture.fault) << verdict.getReason();
    EXPECT_EQ(verdict.findings.front().block, fixture.block) << verdict.getReason();
    EXPECT_FALSE(verdict.getReason().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WholeFileCheck, testing::ValuesIn(systemFileFixtures()),
                         [](const testing::TestParamInfo<SystemFileFixture>& info)
                         { return std::string(info.param.name); });

TEST(WholeFileCheckText, APartialTailSaysHowManyBytesAreLeft)
{
    const auto fixtures = systemFileFixtures();
    const auto shortTail =
        std::find_if(fixtures.begin(), fixtures.end(),
                     [](const SystemFileFixture& f) { return std::string(f.name) == "ShortTail"; });
    ASSERT_NE(shortTail, fixtures.end());

    const auto verdict = checkBytes(shortTail->bytes);

    EXPECT_EQ(verdict.getReason(), "Error - Header length is too short. (100 bytes after the last block are "
                                   "not a whole block)");
    // Three blocks, each a 256-byte header and 1024 data bytes, end at 3840, where the tail
    // begins.
    EXPECT_EQ(verdict.findings.front().offset, 3 * (256 + 1024));
}

TEST(WholeFileCheckText, AnEmptyFileHasNoReadableHeader)
{
    const auto verdict = checkBytes({});

    ASSERT_EQ(verdict.findings.size(), 1u);
    EXPECT_EQ(verdict.findings.front().fault, SystemFileFault::unreadableHeader);
    EXPECT_EQ(verdict.getReason(), "Error - Header length is too short.");
    EXPECT_TRUE(verdict.blocks.empty());
}
