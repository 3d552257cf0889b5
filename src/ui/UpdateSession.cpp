#include "ui/UpdateSession.h"

#include "core/AsyncActionBroadcaster.h"
#include "engine/Protocol.h"
#include "ui/ProcessSessionServices.h"

namespace
{
juce::String logFailureText(const juce::String& failure)
{
    return "Log not written: " + failure;
}
} // namespace

UpdateSession::UpdateSession()
    : ownServices(std::make_unique<ProcessSessionServices>()), services(*ownServices)
{
}

UpdateSession::UpdateSession(UpdateSessionServices& servicesGiven) : services(servicesGiven) {}

// ---------------------------------------------------------------- device check

void UpdateSession::checkDevice()
{
    state.buttonEnabled = false;

    const auto outcome = services.checkDevice();
    showCheckOutcome(outcome);
    showLogFailure();
    keepLogFailureInSight();
}

// Support asks an owner for the run's log first: one that could not be
// written is said in the window, with its path, not only on standard error,
// which a window's owner never sees. It takes the status line while that is
// free (an update is offered); a check's error keeps it.
void UpdateSession::showLogFailure()
{
    const auto failure = services.getLogFailure();
    if (failure.isNotEmpty() && state.statusText.isEmpty())
        setStatus(PanelState::Tone::normal, logFailureText(failure), services.getLogFailedPath());
}

// A log that fails later (its disk full, its folder gone) or whose failure the
// status line no longer says is said below that line, once: the update's own
// texts and its outcome keep the status line. The log's writer only records
// its failure; this reads it on the message thread at each of the engine's
// actions, so the update thread is never held up by the window.
void UpdateSession::keepLogFailureInSight()
{
    const auto failure = services.getLogFailure();
    if (failure.isEmpty() || state.logNotice.isNotEmpty())
        return;

    const auto text = logFailureText(failure);
    if (state.statusText == text)
        return;

    state.logNotice = text;
    state.logNoticePath = services.getLogFailedPath();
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

void UpdateSession::setStatus(PanelState::Tone tone, const juce::String& text, const juce::String& path)
{
    state.statusTone = tone;
    state.statusText = text;
    state.statusPath = path;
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
        services.quit();
    else
        startUpdate();
    keepLogFailureInSight();
}

void UpdateSession::startUpdate()
{
    // The ports and the bytes the check judged, and no others.
    if (!services.openCheckedPorts(checked, state.inputChoice, state.outputChoice))
        return showError(getCheckVerdictText(CheckVerdict::portOpenFailed));

    state.statusTone = PanelState::Tone::normal;
    state.controlsEnabled = false;
    state.buttonEnabled = false;

    services.startUpdate(checked.systemImage, skipVersionCheck);
}

void UpdateSession::finishUpdate()
{
    services.closePorts();
    const bool succeeded = services.hasSucceeded();
    // What the device says it runs now, once asked after the update.
    const auto reported = services.getReportedVersion();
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
    const juce::String text = getUpdateResultText(services.getResult());
    setStatus(PanelState::Tone::error, text.isNotEmpty() ? text : services.getMessageText());
}

void UpdateSession::showProgress()
{
    state.progress = static_cast<double>(services.getProgress());
    if (services.hasProgressMoved())
        exitMode = true;
}

void UpdateSession::showProgressRange()
{
    // A bar needs a range of some width; an empty one would be divided by.
    const int range = services.getProgressRange();
    state.progressMaximum = static_cast<double>(juce::jmax(range, 1));
    state.progressInterval = 0.0;
}

void UpdateSession::showEngineTexts()
{
    state.mainText = services.getMainText();
    state.statusText = services.getMessageText();
    state.statusPath.clear();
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
    keepLogFailureInSight();
}

double UpdateSession::getEngineProgress() const
{
    return static_cast<double>(services.getProgress());
}
