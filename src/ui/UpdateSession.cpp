#include "ui/UpdateSession.h"

#include "core/ApplicationFolder.h"
#include "core/AsyncActionBroadcaster.h"
#include "core/RunLog.h"
#include "engine/OutcomeLog.h"
#include "engine/Protocol.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"

#include <juce_events/juce_events.h>

namespace
{
void quitApplication()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
} // namespace

// ---------------------------------------------------------------- device check

void UpdateSession::checkDevice()
{
    state.buttonEnabled = false;

    StandardOutputTrace trace;
    const auto folder = getApplicationFolder();
    const auto outcome = runDeviceCheck(folder, trace);
    if (auto* log = RunLog::getCurrent())
        writeCheckOutcome(*log, folder, outcome);

    showCheckOutcome(outcome);
    showLogFailure();
}

// Support asks an owner for the run's log first: one that could not be
// written is said in the window, with its path, not only on standard error,
// which a window's owner never sees. It takes the status line while that is
// free (an update is offered); a check's error keeps it.
void UpdateSession::showLogFailure()
{
    auto* log = RunLog::getCurrent();
    if (log != nullptr && !log->isWriting() && state.statusText.isEmpty())
        setStatus(PanelState::Tone::normal, "Log not written: " + log->getFailure());
}

void UpdateSession::showCheckOutcome(const DeviceCheckOutcome& outcome)
{
    state.inputNames = outcome.inputNames;
    state.outputNames = outcome.outputNames;
    state.inputChoice = outcome.input.index;
    state.outputChoice = outcome.output.index;
    checked = outcome;
    if (outcome.systemFile != juce::File())
        state.fileName = outcome.systemFile.getFileName();

    state.targetName = outcome.targetName;
    if (outcome.hasVersions())
    {
        state.currentVersion = formatVersion(outcome.deviceVersion.major, outcome.deviceVersion.minor);
        state.latestVersion = formatVersion(outcome.fileMajor, outcome.fileMinor);
    }

    // The version check toggle stays hidden, so a version already installed
    // leaves nothing to do but exit.
    if (outcome.verdict == CheckVerdict::alreadyInstalled)
    {
        setStatus(PanelState::Tone::normal, getCheckVerdictText(outcome.verdict));
        enterExitMode();
    }
    else if (!outcome.isUpdateOffered())
        showError(getCheckVerdictText(outcome.verdict));
    else
        state.buttonEnabled = true;
}

void UpdateSession::setStatus(PanelState::Tone tone, const juce::String& text)
{
    state.statusTone = tone;
    state.statusText = text;
    ++state.statusAnnouncements;
}

void UpdateSession::showError(const juce::String& message)
{
    setStatus(PanelState::Tone::error, message);
    enterExitMode();
}

void UpdateSession::enterExitMode()
{
    exitMode = true;
    state.buttonEnabled = true;
    state.buttonRole = PanelState::ButtonRole::exit;
}

void UpdateSession::chooseInput(int index)
{
    state.inputChoice = index;
}

void UpdateSession::chooseOutput(int index)
{
    state.outputChoice = index;
}

void UpdateSession::setSkipVersionCheck(bool skip)
{
    skipVersionCheck = skip;
}

// ---------------------------------------------------------------- update

void UpdateSession::clickButton()
{
    if (exitMode)
        quitApplication();
    else
        startUpdate();
}

void UpdateSession::startUpdate()
{
    // The ports and the bytes the check judged, and no others.
    StandardOutputTrace trace;
    if (openCheckedPorts(checked, state.inputChoice, state.outputChoice, trace) != CheckedPortsOpen::opened)
        return showError(getCheckVerdictText(CheckVerdict::portOpenFailed));

    state.statusTone = PanelState::Tone::normal;
    state.controlsEnabled = false;
    state.buttonEnabled = false;

    auto* processor = UpdateProcessor::getInstance();
    processor->setSystemImage(checked.systemImage);
    processor->setSkipVersionCheck(skipVersionCheck);
    processor->startUpdate();
}

void UpdateSession::finishUpdate()
{
    MidiManager::getInstance()->closePorts();
    const bool succeeded = UpdateProcessor::getInstance()->hasSucceeded();
    // What the device says it runs now, once asked after the update.
    const auto reported = UpdateProcessor::getInstance()->getReportedVersion();
    if (reported.isNotEmpty())
        state.currentVersion = reported;
    showFinishedUpdate(succeeded);
    // The engine's last message is the outcome; a failure was announced with
    // its own text. Progress messages on the way are not.
    if (succeeded)
        ++state.statusAnnouncements;
    // Disabled during the update, the button lost the keyboard focus.
    ++state.buttonFocusRequests;
}

void UpdateSession::showFinishedUpdate(bool succeeded)
{
    // A success that never moved the bar keeps the status black; one that did is blue.
    if (!exitMode && succeeded)
    {
        state.statusTone = PanelState::Tone::normal;
        return enterExitMode();
    }

    // A run stopped before its first acknowledged packet may be tried again.
    state.controlsEnabled = !exitMode;
    state.buttonEnabled = true;
    if (!exitMode)
        return;

    state.buttonRole = PanelState::ButtonRole::exit;
    if (succeeded)
        state.statusTone = PanelState::Tone::success;
    else
        showFailure();
}

void UpdateSession::showFailure()
{
    // A device that did not take the update, or has not answered since, is
    // said in the engine's own words: "Failed to update!" alone would not say which.
    auto* processor = UpdateProcessor::getInstance();
    const juce::String text = getUpdateResultText(processor->getResult());
    setStatus(PanelState::Tone::error, text.isNotEmpty() ? text : processor->getMessageText());
}

void UpdateSession::showProgress()
{
    auto* processor = UpdateProcessor::getInstance();
    state.progress = static_cast<double>(processor->getProgress());
    if (processor->hasProgressMoved())
        exitMode = true;
}

void UpdateSession::showProgressRange()
{
    // A bar needs a range of some width; an empty one would be divided by.
    const int range = UpdateProcessor::getInstance()->getProgressRange();
    state.progressMaximum = static_cast<double>(juce::jmax(range, 1));
    state.progressInterval = 0.0;
}

void UpdateSession::showEngineTexts()
{
    auto* processor = UpdateProcessor::getInstance();
    state.mainText = processor->getMainText();
    state.statusText = processor->getMessageText();
}

void UpdateSession::handleAction(const juce::String& action)
{
    if (action == finishUpdateAction)
        finishUpdate();
    else if (action == updateProgressAction)
        showProgress();
    else if (action == updateProgressRangeAction)
        showProgressRange();
    else if (action == stateStringUpdatedAction)
        showEngineTexts();
}

double UpdateSession::getEngineProgress() const
{
    return static_cast<double>(UpdateProcessor::getInstance()->getProgress());
}
