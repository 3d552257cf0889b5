#include "app/MainWindow.h"

#include "engine/UpdateProcessor.h"
#include "ui/MainComponent.h"

MainWindow::MainWindow(juce::String name)
    : juce::DocumentWindow(name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);

    // The component runs its device check in its constructor, before the
    // window becomes visible.
    mainComponent = new MainComponent();
    setContentOwned(mainComponent, true);

    centreWithSize(getWidth(), getHeight());
    setResizable(false, false);
    setVisible(true);
}

MainWindow::~MainWindow()
{
    // The content slot holds the component weakly once it is gone, so it is
    // deleted exactly once, here.
    delete mainComponent;
    mainComponent = nullptr;
}

void MainWindow::closeButtonPressed()
{
    if (UpdateProcessor::getInstance()->isUpdating())
        return;

    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
