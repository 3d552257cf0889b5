#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The panel's sixteen widgets, found among its children by component ID
    (each field's name), so that a test reads what the user would see rather
    than the component's fields, whatever the order they were made in. */
struct MainComponentWidgets
{
    explicit MainComponentWidgets(juce::Component& panel);

    juce::ComboBox& midiInputBox;
    juce::ComboBox& midiOutputBox;
    juce::Label& fileNameLabel;
    juce::TextButton& updateButton;
    juce::Label& mainTextLabel;
    juce::Slider& progressSlider;
    juce::Label& statusLabel;
    juce::ToggleButton& skipVersionCheckToggle;
    juce::Label& midiInputCaption;
    juce::Label& midiOutputCaption;
    juce::Label& targetDeviceCaption;
    juce::Label& currentVersionCaption;
    juce::Label& latestVersionCaption;
    juce::Label& targetDeviceLabel;
    juce::Label& currentVersionLabel;
    juce::Label& latestVersionLabel;

    juce::Colour statusColour() const { return statusLabel.findColour(juce::Label::textColourId); }
    juce::String status() const { return statusLabel.getText(); }
};
