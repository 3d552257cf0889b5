#pragma once

#include "core/RunLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object that the framework drives: opens the run's log,
    installs the program's look-and-feel, asks the GuiController for the main
    window, and quits only while no update is running. */
class ZarnUpdaterApplication : public juce::JUCEApplication
{
public:
    ZarnUpdaterApplication() = default;
    ~ZarnUpdaterApplication() override = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The framework's application factory. */
    static juce::JUCEApplicationBase* create();

    /** The program that the run's log names and keeps its logs for; set
        before the framework starts the application. */
    static void setLogOwner(const juce::String& owner);

private:
    std::unique_ptr<juce::LookAndFeel_V3> lookAndFeel;
    std::unique_ptr<RunLog> runLog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnUpdaterApplication)
};
