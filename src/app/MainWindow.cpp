#include "app/MainWindow.h"

#include "app/FixedWindowSize.h"
#include "app/WindowTitle.h"

#include "ui/MainComponent.h"

#include <NelAppIcon.h>

MainWindow::MainWindow(juce::String name)
    : juce::DocumentWindow(name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);

    // The window passes the keyboard focus on to the first widget of its
    // content that takes it (the button), whenever the window system gives
    // the window the focus, rather than keeping it itself.
    setWantsKeyboardFocus(false);

    // The component runs its device check in its constructor, before the
    // window becomes visible.
    mainComponent = new MainComponent();
    setContentOwned(mainComponent, true);

    centreWithSize(getWidth(), getHeight());
    setResizable(false, false);
    showIcon();
    firstBounds = getBounds();
    fixedSize = firstBounds.withZeroOrigin();
    setVisible(true);
    holdFixedWindowSize(*this, fixedSize);
    announceWindowTitle(*this);
}

MainWindow::~MainWindow()
{
    // The content slot holds the component weakly once it is gone, so it is
    // deleted exactly once, here.
    delete mainComponent;
    mainComponent = nullptr;
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();

    // Should a window manager resize the native window all the same, put the
    // window back to its one size. Until the first paint the framework is
    // still placing the window itself and sets its own bounds again.
    if (sizeLocked && getLocalBounds() != fixedSize)
    {
        juce::MessageManager::callAsync(
            [window = juce::Component::SafePointer<MainWindow>(this)]
            {
                if (window == nullptr)
                    return;
                window->setSize(window->fixedSize.getWidth(), window->fixedSize.getHeight());
                holdFixedWindowSize(*window, window->fixedSize);
            });
    }
}

void MainWindow::paint(juce::Graphics& g)
{
    juce::DocumentWindow::paint(g);
    if (sizeLocked)
        return;

    // The framework places the native window once more as it first paints it,
    // and that rewrites the window system's size hints.
    sizeLocked = true;
    juce::MessageManager::callAsync(
        [window = juce::Component::SafePointer<MainWindow>(this)]
        {
            if (window == nullptr)
                return;
            // A place and size the window manager gave before the first
            // paint (the top left corner, the framework's least 128x128) were
            // taken as the window's own; it gets its centred place and its
            // one size back, once, before anyone could have moved it.
            if (window->getBounds() != window->firstBounds)
                window->setBounds(window->firstBounds);
            holdFixedWindowSize(*window, window->fixedSize);
        });
}

void MainWindow::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();
    // A change of the title bar or of the resizing creates a new native
    // window, which starts without an icon and without the desktop's form of
    // the title.
    showIcon();
    announceWindowTitle(*this);
}

void MainWindow::showIcon()
{
    const auto icon = juce::ImageCache::getFromMemory(NelAppIcon::NelSystemUpdater32_png,
                                                      NelAppIcon::NelSystemUpdater32_pngSize);
    // The native title bar takes its icon from the window system; the window's
    // own title bar, when used, draws the same image.
    setIcon(icon);
    if (auto* peer = getPeer())
        peer->setIcon(icon);
}

void MainWindow::closeButtonPressed()
{
    // The application refuses while an update runs, as for any other request.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
