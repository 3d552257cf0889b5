// What a screen reader is told of the panel: the status line by its text (the
// outcome), what that line is, the progress bar by its title, and the button
// by its caption, as JUCE's accessibility handlers give them out.

#include "ui/PanelFixture.h"

namespace
{
/** The handler a screen reader talks to; the panel must be on the desktop. */
juce::AccessibilityHandler& handlerOf(juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        throw std::runtime_error("no accessibility handler for " + component.getName().toStdString());
    return *handler;
}

class Accessibility : public PanelFixture
{
protected:
    void showOnDesktop()
    {
        makePanel();
        panel->addToDesktop(0);
        panel->setVisible(true);
    }
    void TearDown() override
    {
        if (panel != nullptr)
            panel->removeFromDesktop();
        PanelFixture::TearDown();
    }
};
} // namespace

TEST_F(Accessibility, TheStatusLineIsReadAsTheOutcomeAndSaysWhatItIs)
{
    installPorts({"Port A"}, {"Port A"}, -1, -1, standardBehaviour());
    showOnDesktop();
    auto& w = widgets();
    ASSERT_EQ(w.status(), "Communication Error (E01)");

    auto& status = handlerOf(w.statusLabel);
    EXPECT_EQ(status.getTitle(), "Communication Error (E01)");
    EXPECT_EQ(status.getDescription(), "The outcome of the device check and of the update");
    EXPECT_EQ(handlerOf(w.updateButton).getTitle(), "exit");
}

TEST_F(Accessibility, TheProgressBarHasATitleAndTheButtonItsCaptionThroughAnUpdate)
{
    writeStandardFile(2);
    installDevice(behaviourFor(fileBlocks));
    showOnDesktop();
    auto& w = widgets();

    EXPECT_EQ(handlerOf(w.progressSlider).getTitle(), "Update progress");
    EXPECT_EQ(handlerOf(w.updateButton).getTitle(), "update");
    EXPECT_TRUE(w.updateButton.getWantsKeyboardFocus());

    clickUpdate();
    ASSERT_TRUE(waitForUpdateEnd());
    EXPECT_EQ(handlerOf(w.statusLabel).getTitle(), "The update has been completed successfully!");
    EXPECT_EQ(handlerOf(w.updateButton).getTitle(), "exit");
}
