/*
 * Builds the panel's widgets, places them and copies the session's state into them. A button click
 * or an action message goes to the session first, and showState() then writes the state it left
 * into the widgets; a choice in a port list or of the toggle is passed on without a redraw. The
 * last counters and log notice acted on are kept here, so that showing the same state again does
 * not announce or take the focus again. The widgets must exist before anything else runs, since
 * the other methods use their pointers unchecked.
 */
#include "ui/MainComponent.h"

#include "core/AsyncActionBroadcaster.h"
#include "ui/FittedPath.h"
#include "ui/WindowLayout.h"

namespace
{
const juce::Colour errorColour(0xffff0000);
const juce::Colour normalColour(0xff000000);
const juce::Colour successColour(0xff0000ff);
const juce::Colour labelEditorTextColour(0xff000000);
// The first byte is the alpha, so zero there makes this one fully transparent.
const juce::Colour labelEditorBackgroundColour(0x00000000);
const juce::Colour progressThumbColour(0xff808080);
const juce::Colour panelColour(0xffffffff);

// An unset tone would come out as the normal colour here, but showStatus() does not ask for it, so
// that the label keeps the colour it has. The switch has no default, which lets a compiler warn
// when a tone is added without a case.
juce::Colour toneColour(PanelState::Tone tone)
{
    switch (tone)
    {
    case PanelState::Tone::error:
        return errorColour;
    case PanelState::Tone::success:
        return successColour;
    case PanelState::Tone::normal:
    case PanelState::Tone::unset:
        break;
    }
    return normalColour;
}

// Used when the label is made and again by showFitted(), so that the label gets this description
// back once its text no longer names a path.
const char* const statusDescription = "The outcome of the device check and of the update";

/** Shows text in label, its path shortened in the middle when the whole would
    be cut: then the whole text is the label's tooltip, for the owner to read
    all of the path. A text that names a path is also the label's description
    (for a screen reader); otherwise the label keeps `description`. */
void showFitted(juce::Label& label, const juce::String& text, const juce::String& path,
                const juce::String& description)
{
    // An empty path is tested for itself because indexOf() finds an empty text at 0, which would
    // put a cut at the start of the line. A path that does not occur in the text also gives -1 and
    // takes the plain branch.
    const int at = path.isEmpty() ? -1 : text.indexOf(path);
    if (at < 0)
    {
        label.setText(text, juce::dontSendNotification);
        // Clears what an earlier text with a path may have left on the same label.
        label.setTooltip({});
        label.setDescription(description);
        return;
    }

    // Measured as the label draws it: in its borders, squeezed as far as the
    // framework squeezes any line before it cuts its end.
    auto& lookAndFeel = label.getLookAndFeel();
    const auto font = lookAndFeel.getLabelFont(label);
    // A label without a scale of its own (0) is drawn with the framework's default, so the same
    // fallback is used for measuring.
    const float scale = label.getMinimumHorizontalScale() > 0.0f
                            ? label.getMinimumHorizontalScale()
                            : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // The font measures unsqueezed text, so the room is divided by the scale: 201 pixels at a
    // scale of 0.5 hold a line that measures (201 - 1) / 0.5 = 400. Before the first layout the
    // label has no width and the result is negative; the path then shrinks to the ellipsis until
    // resized() fits the line again.
    const auto area = lookAndFeel.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    // A pixel's margin against rounding between measuring and drawing.
    const float width = (static_cast<float>(area.getWidth()) - 1.0f) / scale;
    // The text is split around the first occurrence of the path. In "Log C:\a.txt failed" the path
    // starts at 4 and is 8 long, so "Log " and " failed" stay whole and what lies between may be
    // cut.
    const auto shown =
        fitPathInWidth(text.substring(0, at), path, text.substring(at + path.length()), width,
                       [&font](const juce::String& line) { return font.getStringWidthFloat(line); });

    label.setText(shown, juce::dontSendNotification);
    // An unshortened line gets an empty tooltip, which also removes the one of a longer line
    // before it.
    label.setTooltip(shown == text ? juce::String() : text);
    label.setDescription(text);
}
} // namespace

MainComponent::MainComponent()
{
    // Comes first because the calls below, resized() included, dereference the widgets.
    createWidgets();
    hideInternalWidgets();

    AsyncActionBroadcaster::getInstance()->addActionListener(this);

    // showState() has to follow, as it is what carries the result of the check into the widgets.
    session.checkDevice();
    showState();

    // Setting the size calls resized(), which places the widgets and fits the lines to their real
    // widths, so it needs both the widgets and the state.
    setSize(panelWidth, panelHeight);
}

MainComponent::~MainComponent()
{
    // Done while the widgets and the session still exist, because the callback uses both; the
    // members are destroyed after this body.
    AsyncActionBroadcaster::getInstance()->removeActionListener(this);
}

// ---------------------------------------------------------------- widgets

void MainComponent::createWidgets()
{
    createPortLists();
    createTextWidgets();
    createCaptions();
    createValueLabels();
    createLogNotice();
}

// The box is not editable, so what is selected is one of its items and its index can be used as a
// port number; typed text would have no index.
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
    midiInputBox->setComponentID("midiInputBox");
    addAndMakeVisible(midiInputBox.get());
    configurePortList(*midiInputBox, "No Input Device", "(None)");

    midiOutputBox = std::make_unique<juce::ComboBox>("new combo box");
    midiOutputBox->setComponentID("midiOutputBox");
    addAndMakeVisible(midiOutputBox.get());
    configurePortList(*midiOutputBox, "No Output Device", "(none)");
}

// The field owns the label, while the panel keeps a plain pointer to it as a child. The field must
// therefore stay filled for as long as the label is to be shown.
juce::Label* MainComponent::addLabel(std::unique_ptr<juce::Label>& field, const char* componentId,
                                     const char* componentName, const juce::String& text,
                                     const juce::Font& font, juce::Justification justification)
{
    field = std::make_unique<juce::Label>(componentName, text);
    field->setComponentID(componentId);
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

    addLabel(fileNameLabel, "fileNameLabel", "new label", {}, juce::Font(13.0f, juce::Font::plain), left);

    updateButton = std::make_unique<juce::TextButton>("new button");
    updateButton->setComponentID("updateButton");
    addAndMakeVisible(updateButton.get());
    updateButton->setButtonText(juce::translate("update"));
    updateButton->addListener(this);
    // Return presses a focused button; Space does too, as on any desktop.
    updateButton->setWantsKeyboardFocus(true);
    updateButton->addShortcut(juce::KeyPress(juce::KeyPress::spaceKey));

    addLabel(mainTextLabel, "mainTextLabel", "new label", {}, juce::Font("Arial", 14.0f, juce::Font::plain),
             left);

    progressSlider = std::make_unique<juce::Slider>("new slider");
    progressSlider->setComponentID("progressSlider");
    addAndMakeVisible(progressSlider.get());
    // Takes the range from a default PanelState, 0 to 10 in steps of 1, so showProgress() finds
    // nothing to change until the session gives other numbers.
    progressSlider->setRange(0.0, PanelState().progressMaximum, PanelState().progressInterval);
    progressSlider->setSliderStyle(juce::Slider::LinearBar);
    progressSlider->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    progressSlider->setColour(juce::Slider::thumbColourId, progressThumbColour);
    progressSlider->addListener(this);
    progressSlider->setValue(0.0, juce::dontSendNotification);
    progressSlider->setTitle("Update progress");

    addLabel(statusLabel, "statusLabel", "new label", {}, juce::Font("Arial", 16.0f, juce::Font::bold),
             juce::Justification::centred);
    // A screen reader reads the label's text as its name; this says what it is.
    statusLabel->setTitle("Status");
    statusLabel->setDescription(statusDescription);

    skipVersionCheckToggle = std::make_unique<juce::ToggleButton>("new toggle button");
    skipVersionCheckToggle->setComponentID("skipVersionCheckToggle");
    addAndMakeVisible(skipVersionCheckToggle.get());
    skipVersionCheckToggle->setButtonText(juce::translate("skip version check"));
    skipVersionCheckToggle->addListener(this);
}

void MainComponent::createCaptions()
{
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;
    const juce::Font bold(16.0f, juce::Font::bold);

    addLabel(midiInputCaption, "midiInputCaption", "new label3", juce::translate("MIDI Input:"),
             juce::Font(15.0f, juce::Font::plain), left);
    addLabel(midiOutputCaption, "midiOutputCaption", "new label4", juce::translate("MIDI Output:"),
             juce::Font(15.0f, juce::Font::plain), left);
    addLabel(targetDeviceCaption, "targetDeviceCaption", "new label5", juce::translate("Target Device:"),
             bold, centred);
    addLabel(currentVersionCaption, "currentVersionCaption", "new label6",
             juce::translate("Current Version:"), bold, centred);
    addLabel(latestVersionCaption, "latestVersionCaption", "new label7", juce::translate("Latest Version:"),
             bold, centred);
}

// These start empty; showState() fills them from the session.
void MainComponent::createValueLabels()
{
    const auto left = juce::Justification::centredLeft;
    const juce::Font plain(16.0f, juce::Font::plain);

    addLabel(targetDeviceLabel, "targetDeviceLabel", "new label8", {}, plain, left);
    addLabel(currentVersionLabel, "currentVersionLabel", "new label9", {}, plain, left);
    addLabel(latestVersionLabel, "latestVersionLabel", "new label10", {}, plain, left);
}

void MainComponent::createLogNotice()
{
    addLabel(logNoticeLabel, "logNoticeLabel", "log notice", {}, juce::Font(13.0f, juce::Font::plain),
             juce::Justification::centredLeft);
    logNoticeLabel->setTitle("Log");
    // Matches the empty logNoticeShown: showLogNotice() returns at once while the notice is still
    // empty, so it would not hide the label itself.
    logNoticeLabel->setVisible(false);
}

// Has to run after createWidgets(), which makes the widgets visible as it adds them. Hidden
// widgets are still filled and placed like the others, and a selection made in a hidden port list
// still reaches comboBoxChanged().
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

    // The hidden file name label takes the file's name when the panel is painted.
    const auto& fileName = session.getState().fileName;
    // An empty name leaves the label's text as it was. The label is hidden and ignores an
    // unchanged text, so setting it here does not ask for another paint.
    if (fileName.isNotEmpty())
        fileNameLabel->setText(fileName, juce::dontSendNotification);
}

void MainComponent::resized()
{
    const auto place = [](juce::Component& widget, WindowLayout::Bounds bounds)
    { widget.setBounds(bounds.x, bounds.y, bounds.width, bounds.height); };
    place(*midiInputBox, WindowLayout::midiInputBox);
    place(*midiOutputBox, WindowLayout::midiOutputBox);
    place(*fileNameLabel, WindowLayout::fileNameLabel);
    place(*updateButton, WindowLayout::updateButton);
    place(*mainTextLabel, WindowLayout::mainTextLabel);
    place(*progressSlider, WindowLayout::progressSlider);
    place(*statusLabel, WindowLayout::statusLabel);
    place(*skipVersionCheckToggle, WindowLayout::skipVersionCheckToggle);
    place(*midiInputCaption, WindowLayout::midiInputCaption);
    place(*midiOutputCaption, WindowLayout::midiOutputCaption);
    place(*targetDeviceCaption, WindowLayout::targetDeviceCaption);
    place(*currentVersionCaption, WindowLayout::currentVersionCaption);
    place(*latestVersionCaption, WindowLayout::latestVersionCaption);
    place(*targetDeviceLabel, WindowLayout::targetDeviceLabel);
    place(*currentVersionLabel, WindowLayout::currentVersionLabel);
    place(*latestVersionLabel, WindowLayout::latestVersionLabel);
    place(*logNoticeLabel, WindowLayout::logNoticeLabel);
    // A line that names a path is fitted to its label's width, known only now.
    fitLines(session.getState());
}

// ---------------------------------------------------------------- showing the state

void MainComponent::showState()
{
    // This is a reference to the session's own state. The port lists and the progress bar notify
    // asynchronously, so their callbacks reach the session after this method has returned, not
    // while the state is being read.
    const auto& shown = session.getState();
    showPorts(*midiInputBox, shown.inputNames, shown.inputChoice);
    showPorts(*midiOutputBox, shown.outputNames, shown.outputChoice);

    targetDeviceLabel->setText(shown.targetName, juce::dontSendNotification);
    currentVersionLabel->setText(shown.currentVersion, juce::dontSendNotification);
    latestVersionLabel->setText(shown.latestVersion, juce::dontSendNotification);
    mainTextLabel->setText(shown.mainText, juce::dontSendNotification);

    midiInputBox->setEnabled(shown.controlsEnabled);
    midiOutputBox->setEnabled(shown.controlsEnabled);
    skipVersionCheckToggle->setEnabled(shown.controlsEnabled);

    showProgress(shown);
    showStatus(shown);
    showLogNotice(shown);
    showButton(shown);
}

// Item IDs are i + 1 because a combo box keeps 0 for "nothing selected": port 0 has ID 1 but index
// 0, and the index is what the choice and comboBoxChanged() use. While there are no names the box
// stays empty, so a later call can still fill it.
void MainComponent::showPorts(juce::ComboBox& box, const juce::StringArray& portNames, int choice)
{
    // The lists are filled once, by the check.
    if (box.getNumItems() == 0)
    {
        // Item index i must stay device number i, so a port without a name
        // still gets an item (the list refuses empty texts).
        for (int i = 0; i < portNames.size(); ++i)
            box.addItem(portNames[i].isEmpty() ? juce::String("-") : portNames[i], i + 1);
    }

    // A choice of -1 leaves the selection alone. With choice 1 and nothing selected yet, the
    // second port is selected and comboBoxChanged() later passes 1 to the session; the next call
    // finds 1 already selected and sends nothing.
    if (choice >= 0 && choice != box.getSelectedItemIndex())
        box.setSelectedItemIndex(choice, juce::sendNotificationAsync);
}

void MainComponent::showStatus(const PanelState& shown)
{
    if (shown.statusTone != PanelState::Tone::unset)
        statusLabel->setColour(juce::Label::textColourId, toneColour(shown.statusTone));
    fitLines(shown);

    // Tells a screen reader that the status line reads otherwise now, so that
    // the outcome of the check or of the update is announced as it is shown.
    if (shown.statusAnnouncements != statusAnnouncementsShown)
    {
        // The counter is copied, not stepped: if it went from 1 to 3 since the last call, one
        // event is sent and 3 is remembered.
        statusAnnouncementsShown = shown.statusAnnouncements;
        if (auto* handler = statusLabel->getAccessibilityHandler())
            handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    }
}

// Called for a new state and for a new size, since the cut depends on both. It starts from the
// full texts in the state, not from what the labels show, so fitting again after a resize can
// bring back characters cut before.
void MainComponent::fitLines(const PanelState& shown)
{
    showFitted(*statusLabel, shown.statusText, shown.statusPath, statusDescription);
    showFitted(*logNoticeLabel, shown.logNotice, shown.logNoticePath, {});
}

void MainComponent::showLogNotice(const PanelState& shown)
{
    // Said once: shown and announced when it comes, not at every event after.
    if (shown.logNotice == logNoticeShown)
        return;

    // Keeps the full notice, because the label's own text may be shortened and would then differ
    // from the state each time. A notice that becomes empty also gets here: the label is hidden
    // and nothing is announced.
    logNoticeShown = shown.logNotice;
    fitLines(shown);
    logNoticeLabel->setVisible(shown.logNotice.isNotEmpty());
    if (auto* handler = logNoticeLabel->getAccessibilityHandler();
        handler != nullptr && shown.logNotice.isNotEmpty())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

void MainComponent::showButton(const PanelState& shown)
{
    const bool exits = shown.buttonRole == PanelState::ButtonRole::exit;
    updateButton->setButtonText(juce::translate(exits ? "exit" : "update"));
    // Set before the focus request below, which tests whether the button is enabled.
    updateButton->setEnabled(shown.buttonEnabled);

    if (shown.buttonFocusRequests != buttonFocusRequestsShown)
    {
        // The request counts as handled even if the button cannot take the focus now, so a later
        // event does not move the focus unexpectedly.
        buttonFocusRequestsShown = shown.buttonFocusRequests;
        if (updateButton->isShowing() && updateButton->isEnabled())
            updateButton->grabKeyboardFocus();
    }
}

void MainComponent::showProgress(const PanelState& shown)
{
    // The range goes first because the slider limits its value to it: with the maximum still at
    // 10, a progress of 50 would be shown as 10.
    if (progressSlider->getMaximum() != shown.progressMaximum ||
        progressSlider->getInterval() != shown.progressInterval)
        progressSlider->setRange(0.0, shown.progressMaximum, shown.progressInterval);

    progressSlider->setValue(shown.progress, juce::sendNotificationAsync);
}

// ---------------------------------------------------------------- what arrives

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    // Reached by a user's choice and by the selection showPorts() makes, so both arrive at the
    // session in the same way. The index is -1 when nothing is selected.
    if (box == midiInputBox.get())
        session.chooseInput(box->getSelectedItemIndex());
    else if (box == midiOutputBox.get())
        session.chooseOutput(box->getSelectedItemIndex());
}

void MainComponent::buttonClicked(juce::Button* button)
{
    if (button == skipVersionCheckToggle.get())
        session.setSkipVersionCheck(button->getToggleState());
    else if (button == updateButton.get())
    {
        session.clickButton();
        // The click may have changed the button's role or what is enabled, so the panel is brought
        // up to date at once.
        showState();
    }
}

void MainComponent::actionListenerCallback(const juce::String& action)
{
    session.handleAction(action);
    showState();
}

// Also runs after showProgress() has moved the bar. The correction ends by itself, as a slider
// does not notify for an unchanged value: dragged to 7 with the engine at 3, it is set to 3,
// called once more, set to 3 again and stays quiet.
void MainComponent::sliderValueChanged(juce::Slider* slider)
{
    // The bar only displays: a drag is put back to where the engine stands.
    if (slider == progressSlider.get())
        progressSlider->setValue(session.getEngineProgress(), juce::sendNotificationAsync);
}
