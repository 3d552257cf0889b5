// The application quits only while no update runs: whether the request comes
// from the system, the window's close button or the "exit" button.

#include "ui/PanelFixture.h"

#include "app/MainWindow.h"
#include "app/ZarnUpdaterApplication.h"
#include "engine/UpdateProcessor.h"
#include "support/MessagePump.h"

namespace
{
enum class QuitRoute
{
    system,
    closeButton,
    exitButton
};

struct QuitCase
{
    const char* name;
    QuitRoute route;
};

std::ostream& operator<<(std::ostream& out, const QuitCase& c)
{
    return out << c.name;
}

bool quitRequested()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

class QuitPolicy : public PanelFixture, public ::testing::WithParamInterface<QuitCase>
{
public:
    void TearDown() override
    {
        window.reset();
        PanelFixture::TearDown();
    }

    /** Asks; a granted request shows once its messages have run. */
    void askToQuit(QuitRoute route)
    {
        switch (route)
        {
        case QuitRoute::system:
            application.systemRequestedQuit();
            break;
        case QuitRoute::closeButton:
            window->closeButtonPressed();
            break;
        case QuitRoute::exitButton:
            // Disabled during an update; a click then does nothing.
            widgets().updateButton.triggerClick();
            break;
        }
    }

    ZarnUpdaterApplication application;
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_P(QuitPolicy, IsRefusedWhileAnUpdateRunsAndAcceptedAfterItsEnd)
{
    writeStandardFile(2);
    auto behaviour = behaviourFor(fileBlocks);
    // A slow packet keeps the update running while the quit is asked for: its
    // answer comes well inside the acknowledgement's limit, and far later than
    // the asking takes even on a machine busy on every core.
    Fault slow;
    slow.step = DeviceStep::data;
    slow.index = 1;
    slow.kind = FaultKind::delayMs;
    slow.value = 4000;
    behaviour.faults.push_back(slow);
    installDevice(behaviour);

    window = std::make_unique<MainWindow>("NEL System Updater");
    panelWidgets = std::make_unique<MainComponentWidgets>(*window->getMainComponent());
    pumpMessagesFor(20);

    clickUpdate();
    ASSERT_TRUE(pumpMessagesUntil([] { return UpdateProcessor::getInstance()->isUpdating(); }));
    // Asked every way at once, then the messages run briefly: a quit once
    // granted stays sent, so one look after all three sees any of them.
    for (auto route : {QuitRoute::system, QuitRoute::closeButton, QuitRoute::exitButton})
        askToQuit(route);
    pumpMessagesUntil(quitRequested, 100);
    EXPECT_FALSE(quitRequested());
    EXPECT_TRUE(UpdateProcessor::getInstance()->isUpdating());
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(waitForUpdateEnd());
    ASSERT_EQ(widgets().status(), "The update has been completed successfully!");
    EXPECT_FALSE(quitRequested());

    askToQuit(GetParam().route);
    EXPECT_TRUE(pumpMessagesUntil(quitRequested, 5000));
}

INSTANTIATE_TEST_SUITE_P(Routes, QuitPolicy,
                         ::testing::Values(QuitCase{"SystemRequest", QuitRoute::system},
                                           QuitCase{"CloseButton", QuitRoute::closeButton},
                                           QuitCase{"ExitButton", QuitRoute::exitButton}),
                         [](const auto& info) { return std::string(info.param.name); });
