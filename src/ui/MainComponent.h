#pragma once

#include "engine/DeviceCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's content: a fixed 360 x 240 panel with the target device, the
    current and the latest version, a progress bar, a status line and one
    button. Its constructor chooses the device's MIDI ports by name and checks
    the device before the window is shown; the button then starts the update
    or, once nothing more can be done, quits.

    Its sixteen widgets are its children in creation order; seven of them (the
    port lists with their captions, the version check toggle, the file name
    and the main text) are hidden, and show what the check chose. */
class MainComponent : public juce::Component,
                      public juce::ActionListener,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public juce::Slider::Listener
{
public:
    static constexpr int panelWidth = 360;
    static constexpr int panelHeight = 240;

    MainComponent();
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void actionListenerCallback(const juce::String& action) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;

private:
    void createWidgets();
    void createPortLists();
    void createTextWidgets();
    void createCaptions();
    void createValueLabels();
    juce::Label* addLabel(std::unique_ptr<juce::Label>& field, const char* componentName,
                          const juce::String& text, const juce::Font& font,
                          juce::Justification justification);
    void configurePortList(juce::ComboBox& box, const char* nothingSelectedText, const char* noChoicesText);
    void hideInternalWidgets();

    void showPorts(juce::ComboBox& box, const juce::StringArray& portNames, const ChosenPort& choice);

    void checkDevice();
    void showCheckOutcome(const DeviceCheckOutcome& outcome);
    void showVersion(juce::Label& label, int major, int minor);
    void showError(const char* message);
    void setStatus(juce::Colour colour, const juce::String& text);
    void enterExitMode();

    void startUpdate();
    void setUpdating(bool starting);
    void setControlsEnabled(bool enabled);
    void showProgress();
    void showProgressRange();
    void showEngineTexts();

    bool exitMode = false;
    juce::File systemFile;
    int inputIndex = -1;
    int outputIndex = -1;
    bool skipVersionCheck = false;

    std::unique_ptr<juce::ComboBox> midiInputBox;
    std::unique_ptr<juce::ComboBox> midiOutputBox;
    std::unique_ptr<juce::Label> fileNameLabel;
    std::unique_ptr<juce::TextButton> updateButton;
    std::unique_ptr<juce::Label> mainTextLabel;
    std::unique_ptr<juce::Slider> progressSlider;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::ToggleButton> skipVersionCheckToggle;
    std::unique_ptr<juce::Label> midiInputCaption;
    std::unique_ptr<juce::Label> midiOutputCaption;
    std::unique_ptr<juce::Label> targetDeviceCaption;
    std::unique_ptr<juce::Label> currentVersionCaption;
    std::unique_ptr<juce::Label> latestVersionCaption;
    std::unique_ptr<juce::Label> targetDeviceLabel;
    std::unique_ptr<juce::Label> currentVersionLabel;
    std::unique_ptr<juce::Label> latestVersionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
