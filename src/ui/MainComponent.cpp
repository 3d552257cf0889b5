#include "ui/MainComponent.h"

#include "core/AsyncActionBroadcaster.h"
#include "core/RunLog.h"
#include "engine/OutcomeLog.h"
#include "engine/Protocol.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"
#include "core/ApplicationFolder.h"

namespace
{
const juce::Colour errorColour(0xffff0000);
const juce::Colour normalColour(0xff000000);
const juce::Colour successColour(0xff0000ff);
const juce::Colour labelEditorTextColour(0xff000000);
const juce::Colour labelEditorBackgroundColour(0x00000000);
const juce::Colour progressThumbColour(0xff808080);
const juce::Colour panelColour(0xffffffff);

constexpr double initialProgressRange = 10.0;

/** Tells a screen reader that the status line reads otherwise now, so that
    the outcome of the check or of the update is announced as it is shown. */
void announceChange(juce::Label& label)
{
    if (auto* handler = label.getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

void quitApplication()
{
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}
} // namespace

MainComponent::MainComponent()
{
    createWidgets();
    hideInternalWidgets();

    exitMode = false;
    systemFile = juce::File();

    AsyncActionBroadcaster::getInstance()->addActionListener(this);

    checkDevice();

    setSize(panelWidth, panelHeight);
}

MainComponent::~MainComponent()
{
    AsyncActionBroadcaster::getInstance()->removeActionListener(this);

    midiInputBox.reset();
    midiOutputBox.reset();
    fileNameLabel.reset();
    updateButton.reset();
    mainTextLabel.reset();
    progressSlider.reset();
    statusLabel.reset();
    skipVersionCheckToggle.reset();
    midiInputCaption.reset();
    midiOutputCaption.reset();
    targetDeviceCaption.reset();
    currentVersionCaption.reset();
    latestVersionCaption.reset();
    targetDeviceLabel.reset();
    currentVersionLabel.reset();
    latestVersionLabel.reset();
}

// ---------------------------------------------------------------- widgets

void MainComponent::createWidgets()
{
    createPortLists();
    createTextWidgets();
    createCaptions();
    createValueLabels();
}

void MainComponent::configurePortList(juce::ComboBox& box, const char* nothingSelectedText,
                                      const char* noChoicesText)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected(juce::translate(nothingSelectedText));
    box.setTextWhenNoChoicesAvailable(juce::translate(noChoicesText));
    box.addListener(this);
}

void MainComponent::createPortLists()
{
    midiInputBox = std::make_unique<juce::ComboBox>("new combo box");
    addAndMakeVisible(midiInputBox.get());
    configurePortList(*midiInputBox, "No Input Device", "(None)");

    midiOutputBox = std::make_unique<juce::ComboBox>("new combo box");
    addAndMakeVisible(midiOutputBox.get());
    configurePortList(*midiOutputBox, "No Output Device", "(none)");
}

juce::Label* MainComponent::addLabel(std::unique_ptr<juce::Label>& field, const char* componentName,
                                     const juce::String& text, const juce::Font& font,
                                     juce::Justification justification)
{
    field = std::make_unique<juce::Label>(componentName, text);
    addAndMakeVisible(field.get());
    field->setFont(font);
    field->setJustificationType(justification);
    field->setEditable(false, false, false);
    field->setColour(juce::TextEditor::textColourId, labelEditorTextColour);
    field->setColour(juce::TextEditor::backgroundColourId, labelEditorBackgroundColour);
    return field.get();
}

void MainComponent::createTextWidgets()
{
    const auto left = juce::Justification::centredLeft;

    addLabel(fileNameLabel, "new label", {}, juce::Font(13.0f, juce::Font::plain), left);

    updateButton = std::make_unique<juce::TextButton>("new button");
    addAndMakeVisible(updateButton.get());
    updateButton->setButtonText(juce::translate("update"));
    updateButton->addListener(this);
    // Return presses a focused button; Space does too, as on any desktop.
    updateButton->setWantsKeyboardFocus(true);
    updateButton->addShortcut(juce::KeyPress(juce::KeyPress::spaceKey));

    addLabel(mainTextLabel, "new label", {}, juce::Font("Arial", 14.0f, juce::Font::plain), left);

    progressSlider = std::make_unique<juce::Slider>("new slider");
    addAndMakeVisible(progressSlider.get());
    progressSlider->setRange(0.0, initialProgressRange, 1.0);
    progressSlider->setSliderStyle(juce::Slider::LinearBar);
    progressSlider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    progressSlider->setColour(juce::Slider::thumbColourId, progressThumbColour);
    progressSlider->addListener(this);
    progressSlider->setValue(0.0, juce::dontSendNotification);
    progressSlider->setTitle("Update progress");

    addLabel(statusLabel, "new label", {}, juce::Font("Arial", 16.0f, juce::Font::bold),
             juce::Justification::centred);
    // A screen reader reads the label's text as its name; this says what it is.
    statusLabel->setTitle("Status");
    statusLabel->setDescription("The outcome of the device check and of the update");

    skipVersionCheckToggle = std::make_unique<juce::ToggleButton>("new toggle button");
    addAndMakeVisible(skipVersionCheckToggle.get());
    skipVersionCheckToggle->setButtonText(juce::translate("skip version check"));
    skipVersionCheckToggle->addListener(this);
}

void MainComponent::createCaptions()
{
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    const juce::Font bold(16.0f, juce::Font::bold);

    addLabel(midiInputCaption, "new label3", juce::translate("MIDI Input:"),
             juce::Font(15.0f, juce::Font::plain), left);
    addLabel(midiOutputCaption, "new label4", juce::translate("MIDI Output:"),
             juce::Font(15.0f, juce::Font::plain), left);
    addLabel(targetDeviceCaption, "new label5", juce::translate("Target Device:"), bold, centred);
    addLabel(currentVersionCaption, "new label6", juce::translate("Current Version:"), bold, centred);
    addLabel(latestVersionCaption, "new label7", juce::translate("Latest Version:"), bold, centred);
}

void MainComponent::createValueLabels()
{
    const auto left = juce::Justification::centredLeft;
    const juce::Font plain(16.0f, juce::Font::plain);

    addLabel(targetDeviceLabel, "new label8", {}, plain, left);
    addLabel(currentVersionLabel, "new label9", {}, plain, left);
    addLabel(latestVersionLabel, "new label10", {}, plain, left);
}

void MainComponent::hideInternalWidgets()
{
    juce::Component* const internalWidgets[] = {
        skipVersionCheckToggle.get(), mainTextLabel.get(),    fileNameLabel.get(),    midiInputBox.get(),
        midiOutputBox.get(),          midiInputCaption.get(), midiOutputCaption.get()};
    for (auto* widget : internalWidgets)
        widget->setVisible(false);
    for (auto* widget : internalWidgets)
        widget->repaint();
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(panelColour);

    if (systemFile != juce::File())
        fileNameLabel->setText(systemFile.getFileName(), juce::dontSendNotification);
}

void MainComponent::resized()
{
    midiInputBox->setBounds(208, 64, 136, 16);
    midiOutputBox->setBounds(208, 112, 136, 16);
    fileNameLabel->setBounds(16, 216, 240, 16);
    updateButton->setBounds(272, 192, 80, 32);
    mainTextLabel->setBounds(16, 192, 240, 16);
    progressSlider->setBounds(16, 136, 328, 16);
    statusLabel->setBounds(16, 160, 328, 20);
    skipVersionCheckToggle->setBounds(16, 104, 128, 24);
    midiInputCaption->setBounds(208, 40, 88, 16);
    midiOutputCaption->setBounds(208, 88, 96, 16);
    targetDeviceCaption->setBounds(8, 16, 96, 16);
    currentVersionCaption->setBounds(8, 48, 112, 16);
    latestVersionCaption->setBounds(8, 80, 112, 16);
    targetDeviceLabel->setBounds(136, 16, 216, 16);
    currentVersionLabel->setBounds(136, 48, 64, 16);
    latestVersionLabel->setBounds(136, 80, 64, 16);
}

// ---------------------------------------------------------------- ports

void MainComponent::showPorts(juce::ComboBox& box, const juce::StringArray& portNames,
                              const ChosenPort& choice)
{
    // Item index i must stay device number i, so a port without a name still
    // gets an item (the list refuses empty texts).
    for (int i = 0; i < portNames.size(); ++i)
        box.addItem(portNames[i].isEmpty() ? juce::String("-") : portNames[i], i + 1);

    if (choice.index >= 0)
        box.setSelectedItemIndex(choice.index, juce::sendNotificationAsync);
}

// ---------------------------------------------------------------- device check

void MainComponent::setStatus(juce::Colour colour, const juce::String& text)
{
    statusLabel->setColour(juce::Label::textColourId, colour);
    statusLabel->setText(text, juce::dontSendNotification);
    announceChange(*statusLabel);
}

void MainComponent::showError(const char* message)
{
    setStatus(errorColour, message);
    enterExitMode();
}

void MainComponent::enterExitMode()
{
    exitMode = true;
    updateButton->setEnabled(true);
    updateButton->setButtonText(juce::translate("exit"));
}

void MainComponent::showVersion(juce::Label& label, int major, int minor)
{
    label.setText(formatVersion(major, minor), juce::dontSendNotification);
    label.repaint();
}

void MainComponent::checkDevice()
{
    updateButton->setEnabled(false);
    updateButton->repaint();

    StandardOutputTrace trace;
    const auto folder = getApplicationFolder();
    const auto outcome = runDeviceCheck(folder, trace);
    if (auto* log = RunLog::getCurrent())
        writeCheckOutcome(*log, folder, outcome);

    showCheckOutcome(outcome);
}

void MainComponent::showCheckOutcome(const DeviceCheckOutcome& outcome)
{
    showPorts(*midiInputBox, outcome.inputNames, outcome.input);
    showPorts(*midiOutputBox, outcome.outputNames, outcome.output);
    inputIndex = outcome.input.index;
    outputIndex = outcome.output.index;
    systemFile = outcome.systemFile;

    targetDeviceLabel->setText(outcome.targetName, juce::dontSendNotification);
    targetDeviceLabel->repaint();

    if (outcome.hasVersions())
    {
        showVersion(*currentVersionLabel, outcome.deviceVersion.major, outcome.deviceVersion.minor);
        showVersion(*latestVersionLabel, outcome.fileMajor, outcome.fileMinor);
    }

    bool offered = outcome.isUpdateOffered();
    if (outcome.verdict == CheckVerdict::alreadyInstalled)
    {
        setStatus(normalColour, getCheckVerdictText(outcome.verdict));
        // With the version check shown, the user may install the same version again.
        if (skipVersionCheckToggle->isVisible())
            offered = true;
        else
            enterExitMode();
    }
    else if (!offered)
        showError(getCheckVerdictText(outcome.verdict));

    if (offered)
    {
        updateButton->setEnabled(true);
        updateButton->repaint();
    }
}

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    // A port chosen in a list is opened at the next update.
    if (box == midiInputBox.get())
        inputIndex = box->getSelectedItemIndex();
    else if (box == midiOutputBox.get())
        outputIndex = box->getSelectedItemIndex();
}

// ---------------------------------------------------------------- update

void MainComponent::buttonClicked(juce::Button* button)
{
    if (button == skipVersionCheckToggle.get())
        skipVersionCheck = button->getToggleState();

    if (button != updateButton.get())
        return;

    if (exitMode)
        quitApplication();
    else
        startUpdate();
}

void MainComponent::startUpdate()
{
    auto* midi = MidiManager::getInstance();
    midi->closePorts();
    if (!midi->openPorts(inputIndex, outputIndex))
        return showError(getCheckVerdictText(CheckVerdict::portOpenFailed));

    setUpdating(true);

    auto* processor = UpdateProcessor::getInstance();
    processor->setSystemFile(systemFile);
    processor->setSkipVersionCheck(skipVersionCheck);
    processor->startUpdate();
}

void MainComponent::setControlsEnabled(bool enabled)
{
    midiInputBox->setEnabled(enabled);
    midiOutputBox->setEnabled(enabled);
    skipVersionCheckToggle->setEnabled(enabled);
}

void MainComponent::setUpdating(bool starting)
{
    if (starting)
    {
        statusLabel->setColour(juce::Label::textColourId, normalColour);
        setControlsEnabled(false);
        updateButton->setEnabled(false);
        return;
    }

    const bool succeeded = UpdateProcessor::getInstance()->hasSucceeded();
    if (!exitMode && succeeded)
    {
        statusLabel->setColour(juce::Label::textColourId, normalColour);
        enterExitMode();
        return;
    }

    setControlsEnabled(!exitMode);
    updateButton->setEnabled(true);

    if (!exitMode)
        return;

    updateButton->setButtonText(juce::translate("exit"));
    if (!succeeded)
    {
        setStatus(errorColour, getUpdateResultText(UpdateProcessor::getInstance()->getResult()));
        mainTextLabel->repaint();
        statusLabel->repaint();
    }
    else
    {
        statusLabel->setColour(juce::Label::textColourId, successColour);
        statusLabel->repaint();
    }
}

void MainComponent::showProgress()
{
    const auto value = static_cast<double>(UpdateProcessor::getInstance()->getProgress());
    if (value != 0.0)
        exitMode = true;

    progressSlider->setValue(value, juce::sendNotificationAsync);
}

void MainComponent::showProgressRange()
{
    // A bar needs a range of some width; an empty one would be divided by.
    const int range = UpdateProcessor::getInstance()->getProgressRange();
    progressSlider->setRange(0.0, static_cast<double>(juce::jmax(range, 1)), 0.0);
}

void MainComponent::showEngineTexts()
{
    auto* processor = UpdateProcessor::getInstance();
    mainTextLabel->setText(processor->getMainText(), juce::dontSendNotification);
    statusLabel->setText(processor->getMessageText(), juce::dontSendNotification);
}

void MainComponent::actionListenerCallback(const juce::String& action)
{
    if (action == finishUpdateAction)
    {
        MidiManager::getInstance()->closePorts();
        setUpdating(false);
        // The engine's last message is the outcome; a failure was announced
        // with "Failed to update!". Progress messages on the way are not.
        if (UpdateProcessor::getInstance()->hasSucceeded())
            announceChange(*statusLabel);
        // Disabled during the update, the button lost the keyboard focus.
        if (updateButton->isShowing() && updateButton->isEnabled())
            updateButton->grabKeyboardFocus();
    }
    else if (action == updateProgressAction)
        showProgress();
    else if (action == updateProgressRangeAction)
        showProgressRange();
    else if (action == stateStringUpdatedAction)
        showEngineTexts();
}

void MainComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == progressSlider.get())
        progressSlider->setValue(UpdateProcessor::getInstance()->getProgress(), juce::sendNotificationAsync);
}
