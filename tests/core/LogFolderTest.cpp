/*
 * Checks which log folder follows from HOME and XDG_STATE_HOME. A case sets both variables, then
 * compares the folder with a path built from its table row. An absolute state home is used as
 * given; an unset, empty or relative one gives way to a folder below home.
 */
#include "core/LogFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace
{
struct LogFolderCase
{
    const char* name;
    const char* stateHome;         // null: unset
    const char* expectedBelowHome; // null: below stateHome itself
};

// Googletest finds this through the argument's type, so it must stay in the namespace of the
// struct.
void PrintTo(const LogFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinuxLogFolder : public testing::TestWithParam<LogFolderCase>
{
};

const juce::File home("/home/owner");
} // namespace

// Each case runs in a process of its own, so the environment it sets stays its own.
TEST_P(LinuxLogFolder, FollowsXdgStateHomeOrFallsBackBelowHome)
{
    const auto& c = GetParam();
    ASSERT_EQ(setenv("HOME", home.getFullPathName().toRawUTF8(), 1), 0);
    if (c.stateHome == nullptr)
        ASSERT_EQ(unsetenv("XDG_STATE_HOME"), 0);
    else
        ASSERT_EQ(setenv("XDG_STATE_HOME", c.stateHome, 1), 0);

    // "Set" expects /var/tmp/state/NelSystemUpdater/logs, "Relative"
    // /home/owner/.local/state/NelSystemUpdater/logs. A row may leave one of the two pointers
    // null, not both.
    const auto expected = c.expectedBelowHome == nullptr
                              ? juce::File(c.stateHome).getChildFile("NelSystemUpdater/logs")
                              : home.getChildFile(c.expectedBelowHome);
    EXPECT_EQ(getLogFolder().getFullPathName(), expected.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxLogFolder,
    testing::Values(LogFolderCase{"Set", "/var/tmp/state", nullptr},
                    LogFolderCase{"SetWithTrailingSlash", "/var/tmp/state/", nullptr},
                    LogFolderCase{"Unset", nullptr, ".local/state/NelSystemUpdater/logs"},
                    LogFolderCase{"Empty", "", ".local/state/NelSystemUpdater/logs"},
                    LogFolderCase{"Relative", "state", ".local/state/NelSystemUpdater/logs"}),
    [](const testing::TestParamInfo<LogFolderCase>& info) { return std::string(info.param.name); });
