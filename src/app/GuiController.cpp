/*
 * Creates the main window on demand and brings it forward; after deleteMainWindow, another show
 * would build a new one.
 */
#include "app/GuiController.h"

#include "app/MainWindow.h"

GuiController::GuiController()
{
    juce::Desktop::getInstance().setOrientationsEnabled(juce::Desktop::rotatedClockwise |
                                                        juce::Desktop::rotatedAntiClockwise);
}

// Defined here because unique_ptr needs MainWindow's full type.
GuiController::~GuiController() = default;

void GuiController::showMainWindow()
{
    if (mainWindow == nullptr)
        mainWindow = std::make_unique<MainWindow>("NEL System Updater");

    mainWindow->toFront(true);
    mainWindow->resized();
}

void GuiController::deleteMainWindow()
{
    mainWindow.reset();
}
