// The window's control without a window: the session's panel state and what
// a click on its one button does, for each outcome of the start-up check and
// of an update, with services that stand in for the engine and the
// application.

#include "ui/UpdateSession.h"
#include "core/AsyncActionBroadcaster.h"
#include "engine/DeviceQuery.h"

#include <gtest/gtest.h>

namespace
{
using Tone = PanelState::Tone;
using Role = PanelState::ButtonRole;

/** The engine and the application as the session sees them: the check's
    outcome is given, every request is counted, the update's values are set
    by the case. */
class ScriptedServices : public UpdateSessionServices
{
public:
    // Handed out as it stands by each checkDevice call, so a case has to fill it in before it
    // calls session.checkDevice().
    DeviceCheckOutcome outcome;
    bool portsOpen = true;

    int checks = 0;
    int portOpenings = 0;
    // -1 means no opening was asked for; 0 would not do, because it is a real choice and the one
    // SessionUpdate makes for the output.
    int openedInput = -1;
    int openedOutput = -1;
    int updatesStarted = 0;
    std::shared_ptr<const SystemFileImage> startedImage;
    bool startedSkippingVersionCheck = false;
    int portClosings = 0;
    int quitRequests = 0;

    bool succeeded = false;
    UpdateResult result = UpdateResult::stopped;
    int progress = 0;
    // Not derived from progress: a case that moves the bar sets both values itself, as runUpdate
    // does.
    bool progressMoved = false;
    int progressRange = 0;
    juce::String mainText;
    juce::String messageText;
    juce::String reportedVersion;
    juce::String logFailedPath; // empty: the log is written

    DeviceCheckOutcome checkDevice() override
    {
        ++checks;
        return outcome;
    }
    // Counts the attempt before answering, so a refused opening shows up in portOpenings too. The
    // outcome passed in is ignored; only the two list choices are recorded.
    bool openCheckedPorts(const DeviceCheckOutcome&, int inputChoice, int outputChoice) override
    {
        ++portOpenings;
        openedInput = inputChoice;
        openedOutput = outputChoice;
        return portsOpen;
    }
    // Nothing runs here: the session stays in its updating state until the case itself sends the
    // engine's actions through handleAction. A second start overwrites the recorded image and
    // flag, while updatesStarted keeps the total.
    void startUpdate(std::shared_ptr<const SystemFileImage> image, bool skipVersionCheck) override
    {
        ++updatesStarted;
        startedImage = std::move(image);
        startedSkippingVersionCheck = skipVersionCheck;
    }
    void closePorts() override { ++portClosings; }

    bool hasSucceeded() const override { return succeeded; }
    UpdateResult getResult() const override { return result; }
    int getProgress() const override { return progress; }
    bool hasProgressMoved() const override { return progressMoved; }
    int getProgressRange() const override { return progressRange; }
    juce::String getMainText() const override { return mainText; }
    juce::String getMessageText() const override { return messageText; }
    juce::String getReportedVersion() const override { return reportedVersion; }

    // Built from logFailedPath, so setting that one field makes both log getters report a failure.
    // The ending must stay the same as the one in logFailure below, which the cases compare with
    // the session's text.
    juce::String getLogFailure() const override
    {
        return logFailedPath.isEmpty() ? juce::String() : logFailedPath + ": No space left on device";
    }
    juce::String getLogFailedPath() const override { return logFailedPath; }

    void quit() override { ++quitRequests; }
};

// Fills in ports, file and both versions whatever the verdict, even for failures. Empty version
// labels in a failed case therefore show that the session went by the verdict and not by missing
// data. The ports sit at index 1 so that a choice left at 0 would be noticed.
DeviceCheckOutcome checkedOutcome(CheckVerdict verdict)
{
    DeviceCheckOutcome outcome;
    outcome.verdict = verdict;
    outcome.inputNames = {"Midi Through Port-0", "NEL 2ch Audio Device MIDI 1"};
    outcome.outputNames = outcome.inputNames;
    outcome.input = {1, outcome.inputNames[1]};
    outcome.output = {1, outcome.outputNames[1]};
    // Only the name matters, as the expected fileName; nothing is created on disk.
    outcome.systemFile = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("n200.nlb");
    // A new object on each call, so comparing the pointers later tells whether this very image
    // reached startUpdate.
    outcome.systemImage = std::make_shared<SystemFileImage>();
    outcome.targetName = "N200";
    outcome.fileMajor = 1;
    // Minor versions are shown with two digits: file 1 and 2 becomes "1.02", device 1 and 0
    // becomes "1.00".
    outcome.fileMinor = 2;
    outcome.deviceVersion = {true, 1, 0};
    return outcome;
}

//==============================================================================
struct CheckCase
{
    const char* name;
    CheckVerdict verdict;
    Tone tone;
    const char* statusText;
    Role role;
    bool versionsShown;
};

// GoogleTest prints a parameter through this operator, which it finds because it stands in the
// same namespace as the struct; without it a failure would list the raw bytes.
std::ostream& operator<<(std::ostream& out, const CheckCase& c)
{
    return out << c.name;
}

// Only updateOffered gives the button the update role, and only it and alreadyInstalled show
// versions. The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
const CheckCase checkCases[] = {
    {"UpdateOffered", CheckVerdict::updateOffered, Tone::unset, "", Role::update, true},
    {"AlreadyInstalled", CheckVerdict::alreadyInstalled, Tone::normal, alreadyInstalledText, Role::exit,
     true},
    {"NoDevicePort", CheckVerdict::noDevicePort, Tone::error, "Communication Error (E01)", Role::exit, false},
    {"DeviceInUse", CheckVerdict::deviceInUse, Tone::error, deviceInUseText, Role::exit, false},
    {"PortOpenFailed", CheckVerdict::portOpenFailed, Tone::error, "Communication Error (E02)", Role::exit,
     false},
    {"NoSystemFile", CheckVerdict::noSystemFile, Tone::error, "Communication Error (E03)", Role::exit, false},
    {"FileAnalysisFailed", CheckVerdict::fileAnalysisFailed, Tone::error, "Communication Error (E04)",
     Role::exit, false},
    {"IdentityFailed", CheckVerdict::identityFailed, Tone::error, "Communication Error (E05)", Role::exit,
     false},
    {"VersionFailed", CheckVerdict::versionFailed, Tone::error, "Communication Error (E06)", Role::exit,
     false},
    {"PreparationFailed", CheckVerdict::preparationFailed, Tone::error, "Communication Error (E07)",
     Role::exit, false},
};

class SessionCheck : public ::testing::TestWithParam<CheckCase>
{
protected:
    // Declared before the session, which is built with a reference to it: members are constructed
    // in this order and destroyed in reverse. Each test gets a new fixture, so all counters start
    // at zero.
    ScriptedServices services;
    UpdateSession session{services};
};

TEST_P(SessionCheck, TheOutcomeSetsThePanelAndWhatTheButtonDoes)
{
    const auto& c = GetParam();
    services.outcome = checkedOutcome(c.verdict);
    session.checkDevice();
    const auto& state = session.getState();

    EXPECT_EQ(services.checks, 1);
    EXPECT_EQ(state.statusTone, c.tone);
    EXPECT_EQ(state.statusText, juce::String(c.statusText));
    EXPECT_EQ(state.buttonRole, c.role);
    EXPECT_TRUE(state.buttonEnabled) << "every outcome leaves something to click";
    EXPECT_TRUE(state.controlsEnabled);
    EXPECT_EQ(state.inputChoice, 1);
    EXPECT_EQ(state.outputChoice, 1);
    EXPECT_EQ(state.fileName, "n200.nlb");
    EXPECT_EQ(state.currentVersion, c.versionsShown ? "1.00" : "");
    EXPECT_EQ(state.latestVersion, c.versionsShown ? "1.02" : "");

    session.clickButton();
    if (c.role == Role::exit)
    {
        // The scripted quit only counts, so the test goes on and can check that the same click
        // neither opened ports nor started an update.
        EXPECT_EQ(services.quitRequests, 1);
        EXPECT_EQ(services.portOpenings, 0) << "an exit button opens nothing";
        EXPECT_EQ(services.updatesStarted, 0);
        return;
    }
    EXPECT_EQ(services.quitRequests, 0);
    EXPECT_EQ(services.updatesStarted, 1);
    EXPECT_EQ(services.startedImage, services.outcome.systemImage) << "the bytes the check judged";
    // The state is fetched again after the click, so the check does not depend on whether the
    // reference taken earlier follows later changes.
    EXPECT_FALSE(session.getState().buttonEnabled) << "no second click while the update runs";
    EXPECT_FALSE(session.getState().controlsEnabled);
}

INSTANTIATE_TEST_SUITE_P(EachVerdict, SessionCheck, ::testing::ValuesIn(checkCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
struct UpdateCase
{
    const char* name;
    bool succeeded;
    UpdateResult result;
    bool barMoved;
    Tone tone;
    const char* statusText; // null: the engine's last message, as it left it
    Role role;
    bool controlsEnabled;
};

std::ostream& operator<<(std::ostream& out, const UpdateCase& c)
{
    return out << c.name;
}

// Differs from the fixed text "Failed to update!", so finding it in the status line shows that the
// engine's message was passed on.
const char* const engineMessage = "the engine's last message";

// For a success the bar decides between the normal and the success tone. Without success, the row
// whose bar never moved is the only one that gives the controls back and offers the update again;
// the others end in exit.
const UpdateCase updateCases[] = {
    // Nothing needed installing: the bar never moved, the status stays black.
    {"InstalledWithoutProgress", true, UpdateResult::installed, false, Tone::normal, nullptr, Role::exit,
     false},
    {"Installed", true, UpdateResult::installed, true, Tone::success, nullptr, Role::exit, false},
    // Stopped before the device took anything: the same update may be tried again.
    {"StoppedBeforeTheBarMoved", false, UpdateResult::stoppedAtFirstPacket, false, Tone::normal, nullptr,
     Role::update, true},
    {"StoppedAfterTheBarMoved", false, UpdateResult::stopped, true, Tone::error, "Failed to update!",
     Role::exit, false},
    // The device's own answer after the update is said in the engine's words.
    {"NotTaken", false, UpdateResult::notTaken, true, Tone::error, nullptr, Role::exit, false},
    {"Unverified", false, UpdateResult::unverified, true, Tone::error, nullptr, Role::exit, false},
};

class SessionUpdate : public ::testing::TestWithParam<UpdateCase>
{
protected:
    // Leaves every case with an update already started. The choices come after the check and
    // differ from what it set: output 0 instead of 1, and skipping switched on instead of off. The
    // values recorded at the click can then only come from the panel's current settings.
    void SetUp() override
    {
        services.outcome = checkedOutcome(CheckVerdict::updateOffered);
        session.checkDevice();
        session.chooseOutput(0);
        session.setSkipVersionCheck(true);
        session.clickButton();
    }

    /** The engine's actions of a run, as the bus brings them. */
    void runUpdate(const UpdateCase& c)
    {
        // An action carries only its name and the session fetches the values from the services, so
        // each value must be set before its action is sent. The finish action comes last, once
        // success, result and reported version are in place.
        services.progressRange = 4000;
        session.handleAction(updateProgressRangeAction);
        if (c.barMoved)
        {
            services.progress = 1000;
            services.progressMoved = true;
            session.handleAction(updateProgressAction);
        }
        services.mainText = "Now Updating...";
        services.messageText = engineMessage;
        session.handleAction(stateStringUpdatedAction);
        services.succeeded = c.succeeded;
        services.result = c.result;
        // After a failure nothing is reported, and the label is expected to keep the check's
        // "1.00".
        services.reportedVersion = c.succeeded ? "1.02" : "";
        session.handleAction(finishUpdateAction);
    }

    ScriptedServices services;
    UpdateSession session{services};
};

TEST_P(SessionUpdate, TheEndSetsThePanelAndWhatTheButtonDoes)
{
    const auto& c = GetParam();
    ASSERT_EQ(services.updatesStarted, 1);
    EXPECT_EQ(services.openedInput, 1);
    EXPECT_EQ(services.openedOutput, 0) << "the ports as the lists chose them at the click";
    EXPECT_TRUE(services.startedSkippingVersionCheck);
    // Taken before the run because only the increase counts: the end of the update must ask for
    // the focus exactly once more.
    const int focusBefore = session.getState().buttonFocusRequests;

    runUpdate(c);
    const auto& state = session.getState();

    EXPECT_EQ(services.portClosings, 1);
    EXPECT_EQ(state.progressMaximum, 4000.0);
    EXPECT_EQ(state.progress, c.barMoved ? 1000.0 : 0.0);
    EXPECT_EQ(state.mainText, "Now Updating...");
    EXPECT_EQ(state.statusTone, c.tone);
    EXPECT_EQ(state.statusText, juce::String(c.statusText != nullptr ? c.statusText : engineMessage));
    EXPECT_EQ(state.currentVersion, c.succeeded ? "1.02" : "1.00") << "what the device reported afterwards";
    EXPECT_EQ(state.buttonRole, c.role);
    EXPECT_TRUE(state.buttonEnabled);
    EXPECT_EQ(state.controlsEnabled, c.controlsEnabled);
    EXPECT_EQ(state.buttonFocusRequests, focusBefore + 1) << "the button had lost the focus while disabled";

    session.clickButton();
    // The start made in SetUp is included: a retry brings updatesStarted to 2, while an exit
    // button leaves it at 1 and asks to quit once.
    EXPECT_EQ(services.quitRequests, c.role == Role::exit ? 1 : 0);
    EXPECT_EQ(services.updatesStarted, c.role == Role::update ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(EachEnd, SessionUpdate, ::testing::ValuesIn(updateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first click tries the ports once and turns the button into exit; the second must quit
// without trying them again, so portOpenings stays at 1.
TEST(SessionPorts, PortsThatNoLongerOpenEndInE02AndStartNothing)
{
    ScriptedServices services;
    services.outcome = checkedOutcome(CheckVerdict::updateOffered);
    services.portsOpen = false;
    UpdateSession session(services);
    session.checkDevice();

    session.clickButton();
    const auto& state = session.getState();
    EXPECT_EQ(services.portOpenings, 1);
    EXPECT_EQ(services.updatesStarted, 0);
    EXPECT_EQ(state.statusTone, Tone::error);
    EXPECT_EQ(state.statusText, "Communication Error (E02)");
    EXPECT_EQ(state.buttonRole, Role::exit);

    session.clickButton();
    EXPECT_EQ(services.quitRequests, 1);
    EXPECT_EQ(services.portOpenings, 1);
}
//==============================================================================
// Support asks for the log first: one that cannot be written is said in the
// window, where the status line is free, otherwise below it, and once.
struct LogCase
{
    const char* name;
    CheckVerdict verdict;
    bool failsAtStart; // or only once the update runs
    // Expected right after the check; the later texts of an update are checked in the test body.
    const char* statusText;
    bool noticeShown;
};

std::ostream& operator<<(std::ostream& out, const LogCase& c)
{
    return out << c.name;
}

const char* const logPath = "/home/owner/.local/state/NelSystemUpdater/logs/run.log";
// Must equal "Log not written: " followed by what getLogFailure returns for logPath, so a change
// to the path or the ending has to be made in both places.
const char* const logFailure =
    "Log not written: /home/owner/.local/state/NelSystemUpdater/logs/run.log: No space "
    "left on device";

// An offered update leaves the status line empty, so the failure can stand there and no notice is
// needed. The other two outcomes have a text of their own, which stays, and the failure becomes
// the notice.
const LogCase logCases[] = {
    {"AtStartWithAnUpdateOffered", CheckVerdict::updateOffered, true, logFailure, false},
    {"AtStartBesideACheckError", CheckVerdict::noSystemFile, true, "Communication Error (E03)", true},
    {"AtStartBesideAnInstalledDevice", CheckVerdict::alreadyInstalled, true, alreadyInstalledText, true},
    {"OnlyOnceTheUpdateRuns", CheckVerdict::updateOffered, false, "", false},
};

class SessionLog : public ::testing::TestWithParam<LogCase>
{
protected:
    ScriptedServices services;
    UpdateSession session{services};
};

TEST_P(SessionLog, AFailedLogIsSaidOnceWhereTheOutcomeKeepsItsLine)
{
    const auto& c = GetParam();
    services.outcome = checkedOutcome(c.verdict);
    if (c.failsAtStart)
        services.logFailedPath = logPath;
    session.checkDevice();

    EXPECT_EQ(session.getState().statusText, juce::String(c.statusText));
    EXPECT_EQ(session.getState().logNotice, c.noticeShown ? logFailure : "");
    EXPECT_EQ(session.getState().logNoticePath, c.noticeShown ? logPath : "");
    // With the other verdicts the button means exit, so there is no update to follow.
    if (c.verdict != CheckVerdict::updateOffered)
        return;

    // The update's texts take the status line; the failure goes below it, once.
    session.clickButton();
    // Changes nothing for the row that failed at the start; for OnlyOnceTheUpdateRuns this is the
    // first failure. From here on both rows expect the same texts.
    services.logFailedPath = logPath;
    services.mainText = "Now Updating...";
    services.messageText = "Now Updating...(25%)";
    session.handleAction(stateStringUpdatedAction);
    EXPECT_EQ(session.getState().statusText, "Now Updating...(25%)");
    EXPECT_EQ(session.getState().logNotice, logFailure);
    EXPECT_EQ(session.getState().logNoticePath, logPath);

    // A different path makes getLogFailure return a new text, so a session that took the failure
    // over again at the next actions would no longer show logFailure.
    services.logFailedPath = "/elsewhere/other.log";
    services.succeeded = true;
    services.result = UpdateResult::installed;
    services.messageText = "The update has been completed successfully!";
    session.handleAction(stateStringUpdatedAction);
    session.handleAction(finishUpdateAction);
    EXPECT_EQ(session.getState().statusText, "The update has been completed successfully!");
    EXPECT_EQ(session.getState().logNotice, logFailure) << "said once, as it first failed";
}

INSTANTIATE_TEST_SUITE_P(EachMoment, SessionLog, ::testing::ValuesIn(logCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
