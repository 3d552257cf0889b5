#include "app/ZarnUpdaterApplication.h"

#include "app/GuiController.h"
#include "core/Version.h"
#include "engine/UpdateProcessor.h"
#include "ui/UpdaterLookAndFeel.h"

const juce::String ZarnUpdaterApplication::getApplicationName()
{
    return "NelSystemUpdater";
}

const juce::String ZarnUpdaterApplication::getApplicationVersion()
{
    return getVersionString();
}

bool ZarnUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void ZarnUpdaterApplication::initialise(const juce::String&)
{
    lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setUsingNativeAlertWindows(true);
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

    GuiController::getInstance()->showMainWindow();
}

void ZarnUpdaterApplication::shutdown()
{
    // The window goes before the look-and-feel it draws with, so that JUCE's
    // leak detector reports only real leaks at exit.
    GuiController::getInstance()->deleteMainWindow();

    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
}

void ZarnUpdaterApplication::anotherInstanceStarted(const juce::String&) {}

void ZarnUpdaterApplication::systemRequestedQuit()
{
    // Every quit comes here (the system's, the window's close button, the
    // "exit" button): an interrupted update can leave the device unusable.
    if (UpdateProcessor::getInstance()->isUpdating())
        return;

    quit();
}

juce::JUCEApplicationBase* ZarnUpdaterApplication::create()
{
    return new ZarnUpdaterApplication();
}
