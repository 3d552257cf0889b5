#include "engine/DeviceLock.h"

#include <gtest/gtest.h>

namespace
{
// Identifiers of this test process's own, so that tests side by side never meet.
juce::String uniqueIdentifier(const char* what)
{
    return "emulated-test-" + juce::String(what) + "-" + juce::Uuid().toString();
}
} // namespace

TEST(DeviceLock, ASecondClaimOnTheSamePortsFailsUntilTheFirstIsGiven)
{
    const juce::StringArray ports{uniqueIdentifier("in"), uniqueIdentifier("out")};
    auto first = DeviceLock::take(ports);
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(DeviceLock::take(ports), nullptr);
    // One shared port is enough to be held back.
    EXPECT_EQ(DeviceLock::take({ports[1], uniqueIdentifier("other")}), nullptr);

    first.reset();
    EXPECT_NE(DeviceLock::take(ports), nullptr);
}

TEST(DeviceLock, ClaimsOnOtherPortsSucceedSideBySide)
{
    const auto first = DeviceLock::take({uniqueIdentifier("in"), uniqueIdentifier("out")});
    const auto second = DeviceLock::take({uniqueIdentifier("in"), uniqueIdentifier("out")});

    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
}

TEST(DeviceLock, AFailedClaimTakesNothing)
{
    const auto held = uniqueIdentifier("held");
    const auto free = uniqueIdentifier("free");
    const auto first = DeviceLock::take({held});
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(DeviceLock::take({free, held}), nullptr);

    EXPECT_NE(DeviceLock::take({free}), nullptr);
}

TEST(DeviceLock, NamesAreShortPlainAndTellIdentifiersApart)
{
    const juce::String windowsLike =
        "\\\\?\\usb#vid_1234&pid_5678#6&2b3c&0&2#{6994ad04-93ef-11d0-a3cc}\\global";
    const juce::String name = DeviceLock::getLockName(windowsLike);

    EXPECT_TRUE(name.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"));
    EXPECT_LE(name.length(), 100);
    EXPECT_EQ(name, DeviceLock::getLockName(windowsLike));
    // Identifiers that differ only in characters a name cannot hold stay apart.
    EXPECT_NE(DeviceLock::getLockName("20:0"), DeviceLock::getLockName("20-0"));
}
