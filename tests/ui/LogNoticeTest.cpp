// A run's log that cannot be written, said where the window's owner looks:
// its whole path readable however long it is, and a log that fails during the
// update said without hiding the update's own texts.

#include "ui/PanelFixture.h"

#include "core/RunLog.h"
#include "engine/UpdateProcessor.h"
#include "support/FullDisk.h"
#include "support/MessagePump.h"

namespace
{
const juce::String prefix = "Log not written: ";

/** The text as the framework draws it in the label: the characters of the
    glyphs it lays out, which end in "..." where it had to cut the line. */
juce::String drawnText(juce::Label& label)
{
    auto& lookAndFeel = label.getLookAndFeel();
    const auto font = lookAndFeel.getLabelFont(label);
    const auto area = lookAndFeel.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         label.getJustificationType(),
                         juce::jmax(1, static_cast<int>(area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
    juce::String drawn;
    for (const auto& glyph : glyphs)
        drawn << juce::String::charToString(glyph.getCharacter());
    return drawn;
}

class LogNotice : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        place = juce::File::createTempFile("window-log");
        ASSERT_TRUE(place.createDirectory().wasOk());
    }

    void TearDown() override
    {
        PanelFixture::TearDown();
        RunLog::setCurrent(nullptr);
        log.reset();
        place.deleteRecursively();
    }

    void makePanelWithLogIn(const juce::File& logFolder)
    {
        log = std::make_unique<RunLog>(logFolder, "NelSystemUpdater");
        RunLog::setCurrent(log.get());
        makePanel();
    }

    /** What the window must let the owner read whole: "Log not written: PATH: REASON". */
    juce::String wholeFailure() const
    {
        return prefix + log->getFailedPath() + ": " + log->getFailureReason();
    }

    /** The label shows the failure fitted to its width, and the whole of it beside. */
    void expectFitted(juce::Label& label)
    {
        const auto reason = log->getFailureReason();
        ASSERT_TRUE(reason.isNotEmpty());
        EXPECT_NE(label.getText(), wholeFailure()) << "the path is long enough to need the cut";
        EXPECT_TRUE(label.getText().startsWith(prefix + log->getFailedPath().substring(0, 1)))
            << label.getText();
        EXPECT_TRUE(label.getText().endsWith(": " + reason)) << label.getText();
        EXPECT_EQ(drawnText(label), label.getText()) << "the framework cuts the line itself";
        EXPECT_EQ(label.getTooltip(), wholeFailure());
        EXPECT_EQ(label.getDescription(), wholeFailure());
    }

    juce::Label& notice() { return *dynamic_cast<juce::Label*>(panel->findChildWithID("logNoticeLabel")); }

    juce::File place;
    std::unique_ptr<RunLog> log;
};
} // namespace

// A folder of logs with a long path that cannot be made: the status line says
// so with the path cut in its middle, its reason whole; once the update's texts
// take that line, the notice below it says the same.
TEST_F(LogNotice, ALongUnwritablePathFitsTheStatusLineAndStaysWholeBesideIt)
{
    auto deep = place;
    for (const char* part : {"Mes fichiers de journal", "un dossier au nom assez long", "et encore un autre",
                             "NelSystemUpdater"})
        deep = deep.getChildFile(part);
    ASSERT_TRUE(deep.createDirectory().wasOk());
    const auto blocked = deep.getChildFile("logs");
    ASSERT_TRUE(blocked.replaceWithText("a file where the folder of logs belongs"));
    writeStandardFile();
    installDevice(behaviourFor(fileBlocks));
    makePanelWithLogIn(blocked);
    auto& w = widgets();

    ASSERT_FALSE(log->isWriting());
    EXPECT_EQ(log->getFailedPath(), blocked.getFullPathName());
    expectFitted(w.statusLabel);
    EXPECT_EQ(w.statusColour(), statusBlack);
    EXPECT_FALSE(notice().isVisible()) << "said once, in the status line";
    EXPECT_EQ(w.updateButton.getButtonText(), "update");
    EXPECT_TRUE(w.updateButton.isEnabled());

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());
    EXPECT_EQ(w.status(), "The update has been completed successfully!");
    EXPECT_EQ(w.statusLabel.getTooltip(), "");
    EXPECT_EQ(w.statusLabel.getDescription(), "The outcome of the device check and of the update");
    EXPECT_TRUE(notice().isVisible());
    expectFitted(notice());
}

// A check that ends in an error keeps the status line for it; the log that
// could not be written is said below, not left unsaid.
TEST_F(LogNotice, ACheckErrorKeepsTheStatusLineAndTheLogIsSaidBelowIt)
{
    const auto blocked = place.getChildFile("logs");
    ASSERT_TRUE(blocked.replaceWithText("a file where the folder of logs belongs"));
    installDevice(standardBehaviour()); // and no system file
    makePanelWithLogIn(blocked);
    auto& w = widgets();

    EXPECT_EQ(w.status(), "Communication Error (E03)");
    EXPECT_EQ(w.statusColour(), statusRed);
    EXPECT_EQ(w.statusLabel.getTooltip(), "");
    EXPECT_TRUE(notice().isVisible());
    EXPECT_EQ(notice().getDescription(), wholeFailure());
    EXPECT_EQ(drawnText(notice()), notice().getText());
}

// A log written at start-up whose disk fills during the update: the update's
// texts and its outcome stay as they are; the notice below says the log's
// failure with the file's path.
struct MidRunCase
{
    const char* name;
    bool refusedAfterProgress;
    const char* status;
    juce::Colour colour;
};

std::ostream& operator<<(std::ostream& stream, const MidRunCase& c)
{
    return stream << c.name;
}

class LogFailingDuringTheUpdate : public LogNotice, public testing::WithParamInterface<MidRunCase>
{
};

TEST_P(LogFailingDuringTheUpdate, IsSaidBelowTheStatusLineWhichKeepsTheOutcome)
{
#if !JUCE_LINUX
    GTEST_SKIP() << "a full disk is made with /dev/full";
#endif
    const auto& c = GetParam();
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    // The second packet's answer waits, so that the disk fills while the update runs.
    behaviour.faults.push_back(Fault{DeviceStep::data, 1, -1, FaultKind::delayMs, 1500, {}});
    if (c.refusedAfterProgress)
        behaviour.faults.push_back(Fault{DeviceStep::data, 3, -1, FaultKind::status, 9, {}});
    installDevice(behaviour);
    makePanelWithLogIn(place.getChildFile("logs"));
    auto& w = widgets();
    ASSERT_TRUE(log->isWriting());
    ASSERT_EQ(w.status(), "");
    EXPECT_FALSE(notice().isVisible());

    clickUpdate();
    ASSERT_TRUE(pumpMessagesUntil([&] { return w.progressSlider.getValue() > 0.0; }));
    ASSERT_TRUE(UpdateProcessor::getInstance()->isUpdating());
    ASSERT_TRUE(fillTheDiskUnder(log->getFile()));
    ASSERT_TRUE(waitForUpdateEnd());

    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.statusColour(), c.colour);
    EXPECT_EQ(w.updateButton.getButtonText(), "exit");
    ASSERT_FALSE(log->isWriting());
    EXPECT_EQ(log->getFailedPath(), log->getFile().getFullPathName());
    EXPECT_TRUE(notice().isVisible());
    expectFitted(notice());
    EXPECT_EQ(notice().getBounds(), juce::Rectangle<int>(16, 200, 248, 16));
}

const MidRunCase midRunCases[] = {
    {"Installed", false, "The update has been completed successfully!", statusBlue},
    {"RefusedAfterProgress", true, "Failed to update!", statusRed},
};

INSTANTIATE_TEST_SUITE_P(Ends, LogFailingDuringTheUpdate, testing::ValuesIn(midRunCases),
                         [](const auto& info) { return std::string(info.param.name); });
