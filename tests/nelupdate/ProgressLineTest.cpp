#include "ProgressLine.h"

#include <gtest/gtest.h>

namespace
{
struct LineCase
{
    int64_t done;
    int64_t total;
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
