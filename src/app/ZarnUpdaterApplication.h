#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object that the framework drives: installs the
    program's look-and-feel, asks the GuiController for the main window, and
    quits only while no update is running. */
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

private:
    std::unique_ptr<juce::LookAndFeel_V3> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZarnUpdaterApplication)
};
