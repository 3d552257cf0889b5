#include "ui/MainComponentWidgets.h"

#include <stdexcept>

namespace
{
template <typename Widget> Widget& child(juce::Component& panel, int index)
{
    auto* widget = dynamic_cast<Widget*>(panel.getChildComponent(index));
    if (widget == nullptr)
        throw std::logic_error("the panel's child " + std::to_string(index) + " is not of the expected kind");

    return *widget;
}
} // namespace

MainComponentWidgets::MainComponentWidgets(juce::Component& panel)
    : midiInputBox(child<juce::ComboBox>(panel, 0)), midiOutputBox(child<juce::ComboBox>(panel, 1)),
      fileNameLabel(child<juce::Label>(panel, 2)), updateButton(child<juce::TextButton>(panel, 3)),
      mainTextLabel(child<juce::Label>(panel, 4)), progressSlider(child<juce::Slider>(panel, 5)),
      statusLabel(child<juce::Label>(panel, 6)), skipVersionCheckToggle(child<juce::ToggleButton>(panel, 7)),
      midiInputCaption(child<juce::Label>(panel, 8)), midiOutputCaption(child<juce::Label>(panel, 9)),
      targetDeviceCaption(child<juce::Label>(panel, 10)),
      currentVersionCaption(child<juce::Label>(panel, 11)),
      latestVersionCaption(child<juce::Label>(panel, 12)), targetDeviceLabel(child<juce::Label>(panel, 13)),
      currentVersionLabel(child<juce::Label>(panel, 14)), latestVersionLabel(child<juce::Label>(panel, 15))
{
}
