#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The fixed-size document window that holds the MainComponent. Closing it is
    a quit request, refused while an update runs. */
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow(juce::String name);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    MainComponent* getMainComponent() const { return mainComponent; }

private:
    void showIcon();

    MainComponent* mainComponent = nullptr;
    juce::Rectangle<int> fixedSize;
    /** Where the window was placed, centred, before it was shown. */
    juce::Rectangle<int> firstBounds;
    bool sizeLocked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
