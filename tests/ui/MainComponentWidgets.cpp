/*
 * Binds each reference in the widget set to the panel's child whose component ID equals the
 * field's name, and throws if that child is absent or of another type.
 */
#include "ui/MainComponentWidgets.h"

#include <stdexcept>

namespace
{
// Casting a null result gives null again, so one test covers both a missing ID and a wrong kind.
template <typename Widget> Widget& child(juce::Component& panel, const char* componentId)
{
    auto* widget = dynamic_cast<Widget*>(panel.findChildWithID(componentId));
    if (widget == nullptr)
        throw std::logic_error(std::string("the panel has no child ") + componentId +
                               " of the expected kind");

    return *widget;
}
} // namespace

// #field turns the field's name into the ID, so renaming a field changes which child it looks for.
#define NEL_WIDGET(kind, field) field(child<kind>(panel, #field))

MainComponentWidgets::MainComponentWidgets(juce::Component& panel)
    : NEL_WIDGET(juce::ComboBox, midiInputBox), NEL_WIDGET(juce::ComboBox, midiOutputBox),
      NEL_WIDGET(juce::Label, fileNameLabel), NEL_WIDGET(juce::TextButton, updateButton),
      NEL_WIDGET(juce::Label, mainTextLabel), NEL_WIDGET(juce::Slider, progressSlider),
      NEL_WIDGET(juce::Label, statusLabel), NEL_WIDGET(juce::ToggleButton, skipVersionCheckToggle),
      NEL_WIDGET(juce::Label, midiInputCaption), NEL_WIDGET(juce::Label, midiOutputCaption),
      NEL_WIDGET(juce::Label, targetDeviceCaption), NEL_WIDGET(juce::Label, currentVersionCaption),
      NEL_WIDGET(juce::Label, latestVersionCaption), NEL_WIDGET(juce::Label, targetDeviceLabel),
      NEL_WIDGET(juce::Label, currentVersionLabel), NEL_WIDGET(juce::Label, latestVersionLabel)
{
}

#undef NEL_WIDGET
