/*
 * Pins the exact text of a progress display, from the bar and byte counts down to a message cut to
 * fit. Parameterised cases cover the plain line and the shortening on their own; the fitted line
 * then joins the two with the same byte counts and message, so a change to either can surface
 * there too. The last checks cover block numbering and the sparse output, where the caller carries
 * lastTenth from one call to the next.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

namespace
{
struct LineCase
{
    int64_t done;
    int64_t total;
    // Elapsed time, from which the rate follows. No rate is shown at 0.5 s, but one is at 2.0 s:
    // 1024 bytes in 2 s make 512 B/s, and the other 3144704 bytes then need 6142 s, shown as
    // 1:42:22.
    double seconds;
    const char* line;
};

class ProgressLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(ProgressLineTest, ShowsTheBarTheBytesAndOnceKnownTheRateAndTimeLeft)
{
    const auto& param = GetParam();
    EXPECT_EQ(formatProgressLine(param.done, param.total, param.seconds, 10), param.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    testing::Values(
        LineCase{0, 0, 0.0, "[..........]   0%  0 B / 0 B"},
        LineCase{512, 1024, 0.5, "[#####.....]  50%  512 B / 1.0 KiB"},
        LineCase{16384, 32768, 4.0, "[#####.....]  50%  16.0 KiB / 32.0 KiB  4.0 KiB/s  0:04 left"},
        LineCase{1024, 3 * 1024 * 1024, 2.0, "[..........]   0%  1.0 KiB / 3.00 MiB  512 B/s  1:42:22 left"},
        LineCase{4096, 4096, 3.0, "[##########] 100%  4.0 KiB / 4.0 KiB  1.3 KiB/s  0:00 left"}));
} // namespace

namespace
{
// GoogleTest finds PrintTo by argument-dependent lookup, so the two must stay in the same
// namespace.
struct ShortenCase
{
    const char* text;
    // Counts the three dots too: "Rx Status Error" has 15 characters, so it needs a room of 18,
    // and at 17 the last word goes. Below 3 not even the dots fit and the result is empty.
    int room;
    const char* shortened;
};

// The case's own words in the test's name, not the bytes of its pointers.
void PrintTo(const ShortenCase& shortenCase, std::ostream* stream)
{
    *stream << '"' << shortenCase.text << "\" in " << shortenCase.room;
}

class ShortenAtWordTest : public testing::TestWithParam<ShortenCase>
{
};

TEST_P(ShortenAtWordTest, KeepsWholeWordsAndSaysWhatWasLeftOut)
{
    const auto& param = GetParam();
    const auto shortened = shortenAtWord(param.text, param.room);
    EXPECT_EQ(shortened, param.shortened);
    EXPECT_LE(shortened.length(), param.room);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShortenAtWordTest,
    testing::Values(ShortenCase{"Time out. Retry update.", 23, "Time out. Retry update."},
                    ShortenCase{"Time out. Retry update.", 22, "Time out. Retry..."},
                    ShortenCase{"Time out. Retry update.", 18, "Time out. Retry..."},
                    // The cut falls just after a word: that word is whole and stays.
                    ShortenCase{"Rx Status Error : Hardware Error", 18, "Rx Status Error..."},
                    ShortenCase{"Rx Status Error : Hardware Error", 17, "Rx Status..."},
                    ShortenCase{"Now Updating...(Writing 50%)", 10, "Now..."},
                    ShortenCase{"Now Updating...(Writing 50%)", 5, "..."},
                    ShortenCase{"Timeout...", 5, "..."}, ShortenCase{"Timeout...", 2, ""},
                    ShortenCase{"", 0, ""}));

TEST(FittedProgressLineTest, FitsTheWidthWithTheBlockAndTheRateOnlyWhenTheTextHasRoom)
{
    const auto wide = formatFittedProgressLine(16384, 32768, 4.0, 10, 2, 3, "Time out. Retry update.", 120);
    EXPECT_EQ(wide, "[#####.....]  50%  16.0 KiB / 32.0 KiB  block 2 of 3  4.0 KiB/s  0:04 left  "
                    "Time out. Retry update.");

    // One column stays free, leaving 73. Bar, bytes and block with their gaps take 54, so 19
    // remain: too few for the 23 characters of the message, enough for its 18-character short form
    // once the rate is dropped.
    const auto narrow = formatFittedProgressLine(16384, 32768, 4.0, 10, 2, 3, "Time out. Retry update.", 74);
    EXPECT_EQ(narrow, "[#####.....]  50%  16.0 KiB / 32.0 KiB  block 2 of 3  Time out. Retry...");
    EXPECT_LE(narrow.length(), 73);

    // Without blocks (a check's texts) and narrower than the bytes: cut to the width.
    EXPECT_EQ(formatFittedProgressLine(0, 0, 0.0, 10, 0, 0, {}, 80), "[..........]   0%  0 B / 0 B");
    EXPECT_EQ(formatFittedProgressLine(16384, 32768, 4.0, 10, 2, 3, "Timeout...", 20).length(), 19);
}

TEST(BlockAtTest, APositionIsInTheLastBlockThatStartsAtOrBeforeIt)
{
    // Blocks count from 1, so 0 is left to mean that there are none.
    const std::vector<int64_t> starts{0, 1280, 4000};
    EXPECT_EQ(getBlockAt(starts, 0), 1);
    EXPECT_EQ(getBlockAt(starts, 1279), 1);
    EXPECT_EQ(getBlockAt(starts, 1280), 2);
    EXPECT_EQ(getBlockAt(starts, 3999), 2);
    EXPECT_EQ(getBlockAt(starts, 1 << 20), 3);
    EXPECT_EQ(getBlockAt({}, 100), 0);
    EXPECT_EQ(formatBlockPosition(2, 3), "block 2 of 3");
    EXPECT_EQ(formatBlockPosition(0, 0), "");
}

// Off a terminal, one line at each tenth reached: a position in the tenth
// last told says nothing, a jump over several tenths says the one it lands in,
// and a new range (lastTenth back to -1) starts again at 0%.
TEST(NewTenthTest, SaysEachTenthOnceAsItIsReached)
{
    struct Step
    {
        int64_t done;
        int64_t total;
        const char* line;
    };
    // The order matters, as each step builds on the tenth told before it. 200 of 2048 is 9.8% and
    // still silent, 205 is just over 10%; 1500 is 73% and 1600 is 78%, both in the seventh tenth.
    const Step steps[] = {
        {0, 2048, "0%  0 B / 2.0 KiB"},
        {200, 2048, ""},
        {205, 2048, "10%  205 B / 2.0 KiB"},
        {1500, 2048, "70%  1.5 KiB / 2.0 KiB"},
        {1600, 2048, ""},
        {2048, 2048, "100%  2.0 KiB / 2.0 KiB"},
        {2048, 2048, ""},
    };
    int lastTenth = -1;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.done);
        EXPECT_EQ(formatNewTenth(step.done, step.total, lastTenth), step.line);
    }
    lastTenth = -1;
    EXPECT_EQ(formatNewTenth(0, 0, lastTenth), "0%  0 B / 0 B");
}
} // namespace
