#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look: the framework's version 3 look, with a ring inside a
    button that has the keyboard focus, so that a keyboard user sees what
    Return and Space will press. */
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The ring's colour, for tests that look for it in a picture of the window. */
    static const juce::Colour focusRingColour;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
