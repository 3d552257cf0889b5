#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's content: a fixed 360 x 240 panel. */
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override = default;

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
