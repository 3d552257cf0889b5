// A line that names a path, fitted to a width: what is cut, and what never is.
// Widths are counted in characters here (each one wide), so every expected
// line is exact.

#include "ui/FittedPath.h"

#include <gtest/gtest.h>

namespace
{
const juce::String cut = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));

float characters(const juce::String& text)
{
    return static_cast<float>(text.length());
}

juce::String fitted(const juce::String& before, const juce::String& path, const juce::String& after,
                    int width)
{
    return fitPathInWidth(before, path, after, static_cast<float>(width), characters);
}

struct FitCase
{
    const char* name;
    const char* path;
    int width;
    const char* shown; // "~" stands for the cut
};

std::ostream& operator<<(std::ostream& stream, const FitCase& c)
{
    return stream << c.name;
}

// Before "B: ", after ": R" (six characters between them).
const FitCase fitCases[] = {
    {"AFittingLineIsLeftWhole", "/a/run.log", 16, "B: /a/run.log: R"},
    {"TheFolderIsCutInItsMiddleAndTheNameKept", "/home/owner/state/logs/run.log", 20, "B: /ho~gs/run.log: R"},
    {"AnOddNumberKeptFavoursTheStart", "/home/owner/state/logs/run.log", 19, "B: /ho~s/run.log: R"},
    {"RoomForTheNameAloneKeepsNoneOfTheFolder", "/home/owner/state/logs/run.log", 14, "B: ~run.log: R"},
    {"ANameTooLongIsCutWithThePathInTheMiddle", "/x/averyveryverylongname.log", 11, "B: /x~og: R"},
    {"APathWithoutFolderIsCutInItsMiddle", "averyveryverylongname.log", 12, "B: ave~og: R"},
    {"WindowsSeparatorsKeepTheNameToo", "C:\\Users\\o\\AppData\\Local\\Logs\\run.log", 20,
     "B: C:\\~gs\\run.log: R"},
    {"NoRoomEvenForTheCutKeepsBeforeAndAfter", "/home/owner/run.log", 5, "B: ~: R"},
};

class FitsAPath : public testing::TestWithParam<FitCase>
{
};
} // namespace

TEST_P(FitsAPath, KeepsWhatComesBeforeAndAfterWhole)
{
    const auto& c = GetParam();
    EXPECT_EQ(fitted("B: ", c.path, ": R", c.width), juce::String(c.shown).replace("~", cut));
}

INSTANTIATE_TEST_SUITE_P(Lines, FitsAPath, testing::ValuesIn(fitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At every width from the least to the whole: the line fits, keeps its ends,
// keeps the name while there is room for it, and wastes no room (with one
// character a unit, a cut line is exactly as wide as allowed).
TEST(FitsAPathAtEveryWidth, TheLineFitsAndUsesAllTheRoomItHas)
{
    const juce::String before("Log not written: "), after(": No space left on device");
    const juce::String name("2026-12-19_21-40-00-123_4567.log");
    const auto path = juce::String::fromUTF8(
                          "/home/owner/Mes fichiers \xc3\xbc \xc3\x9f/.local/state/NelSystemUpdater/logs/") +
                      name;
    const int least = (before + cut + after).length();
    const int whole = (before + path + after).length();

    for (int width = least; width <= whole + 2; ++width)
    {
        SCOPED_TRACE(width);
        const auto shown = fitted(before, path, after, width);
        EXPECT_TRUE(shown.startsWith(before));
        EXPECT_TRUE(shown.endsWith(after));
        EXPECT_EQ(shown.length(), juce::jmin(width, whole));
        EXPECT_EQ(shown.contains(cut), width < whole);
        if (width >= (before + cut + name + after).length())
        {
            EXPECT_TRUE(shown.endsWith(name + after));
        }
    }
}
