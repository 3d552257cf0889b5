/*
 * Lets the framework's version 3 look paint the button first and strokes the focus ring over it,
 * since a background painted later would cover the ring.
 */
#include "ui/UpdaterLookAndFeel.h"

const juce::Colour UpdaterLookAndFeel::focusRingColour(0xff1e64dc);

namespace
{
constexpr float focusRingThickness = 2.0f;
constexpr float focusRingCornerSize = 3.0f;
} // namespace

void UpdaterLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::LookAndFeel_V3::drawButtonBackground(g, button, backgroundColour, shouldDrawButtonAsHighlighted,
                                               shouldDrawButtonAsDown);

    // Inside the button's bounds: the button repaints only those when its
    // focus comes or goes.
    if (button.hasKeyboardFocus(false))
    {
        g.setColour(focusRingColour);
        // The stroke is centred on its outline, so reducing by the full thickness of 2 puts the
        // ring 1 to 3 pixels inside the edge.
        g.drawRoundedRectangle(button.getLocalBounds().toFloat().reduced(focusRingThickness),
                               focusRingCornerSize, focusRingThickness);
    }
}
