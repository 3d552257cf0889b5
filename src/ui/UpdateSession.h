#pragma once

#include "engine/DeviceCheck.h"
#include "ui/PanelState.h"
#include "ui/UpdateSessionServices.h"

#include <juce_core/juce_core.h>

#include <memory>

/** What the window drives: the start-up device check (with its log), the
    ports it chose, the update's start and end, and when the button quits.
    It keeps one PanelState for MainComponent to show and touches no widget,
    so the whole control can be followed without a window. What it asks of
    the engine and the application goes through its services alone.
    Message thread only. */
class UpdateSession
{
public:
    /** With the product's services: the process-wide singletons. */
    UpdateSession();
    /** With services of the caller's, which outlive the session. */
    explicit UpdateSession(UpdateSessionServices& services);

    const PanelState& getState() const { return state; }

    /** Runs the device check in the application folder, writes its facts to
        the run's log and shows its outcome. The lock and the ports it took
        stay held for the update. */
    void checkDevice();

    /** The button was clicked: quits once nothing more can be done, otherwise
        opens the chosen ports and starts the update. */
    void clickButton();

    /** A port chosen in a list is opened at the next update. */
    void chooseInput(int index);
    void chooseOutput(int index);
    void setSkipVersionCheck(bool skip);

    /** An action of the engine's bus (progress, range, texts, the end). */
    void handleAction(const juce::String& action);

    /** Where the engine's progress stands now, for a bar the user moved. */
    double getEngineProgress() const;

private:
    void showCheckOutcome(const DeviceCheckOutcome& outcome);
    void showLogFailure();
    void keepLogFailureInSight();
    void setStatus(PanelState::Tone tone, const juce::String& text, const juce::String& path = {});
    void showError(const juce::String& message);
    void enterExitMode();
    void startUpdate();
    void finishUpdate();
    void showFinishedUpdate(bool succeeded);
    void showFailure();
    void showProgress();
    void showProgressRange();
    void showEngineTexts();

    std::unique_ptr<UpdateSessionServices> ownServices;
    UpdateSessionServices& services;
    PanelState state;
    bool exitMode = false;
    bool skipVersionCheck = false;
    DeviceCheckOutcome checked;

    JUCE_DECLARE_NON_COPYABLE(UpdateSession)
};
