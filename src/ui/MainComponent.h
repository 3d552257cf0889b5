#pragma once

#include "ui/PanelState.h"
#include "ui/UpdateSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's content: a fixed 360 x 240 panel with the target device, the
    current and the latest version, a progress bar, a status line and one
    button. It creates, lays out and shows its widgets and forwards what the
    user and the engine do to its UpdateSession, which checks the device when
    the panel is built (before the window is shown), starts the update and
    decides when the button quits; after each event the panel shows the
    session's state.

    Its sixteen widgets are its children in creation order, each with its
    field's name as component ID; seven of them (the port lists with their
    captions, the version check toggle, the file name and the main text) are
    hidden, and show what the check chose. A seventeenth, the log's notice
    below the status line, is made last and shown only when the run's log
    could not be written. */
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
    void createLogNotice();
    juce::Label* addLabel(std::unique_ptr<juce::Label>& field, const char* componentId,
                          const char* componentName, const juce::String& text, const juce::Font& font,
                          juce::Justification justification);
    void configurePortList(juce::ComboBox& box, const char* nothingSelectedText, const char* noChoicesText);
    void hideInternalWidgets();

    void showState();
    void showPorts(juce::ComboBox& box, const juce::StringArray& portNames, int choice);
    void showStatus(const PanelState& shown);
    void showLogNotice(const PanelState& shown);
    void fitLines(const PanelState& shown);
    void showButton(const PanelState& shown);
    void showProgress(const PanelState& shown);

    UpdateSession session;
    int statusAnnouncementsShown = 0;
    int buttonFocusRequestsShown = 0;
    juce::String logNoticeShown;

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
    std::unique_ptr<juce::Label> logNoticeLabel;

    // Shows the whole text of a line that had to be shortened.
    juce::TooltipWindow tooltipWindow{nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
