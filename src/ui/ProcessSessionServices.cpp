/*
 * Carries out the session's requests on the objects the whole process shares: the update
 * processor, the MIDI manager, the run's log and the application. Most methods fetch the shared
 * object at the call and pass its answer on unchanged. The log and the application may be absent,
 * and those calls then do without them.
 */
#include "ui/ProcessSessionServices.h"

#include "core/ApplicationFolder.h"
#include "core/RunLog.h"
#include "engine/OutcomeLog.h"
#include "engine/StandardOutputTrace.h"
#include "engine/UpdateProcessor.h"
#include "midi/MidiManager.h"

#include <juce_events/juce_events.h>

DeviceCheckOutcome ProcessSessionServices::checkDevice()
{
    StandardOutputTrace trace;
    const auto folder = getApplicationFolder();
    auto outcome = runDeviceCheck(folder, trace);
    // Without a current log the check still runs and its outcome is returned; it is just not
    // written down.
    if (auto* log = RunLog::getCurrent())
        writeCheckOutcome(*log, folder, outcome);
    return outcome;
}

bool ProcessSessionServices::openCheckedPorts(const DeviceCheckOutcome& checked, int inputChoice,
                                              int outputChoice)
{
    StandardOutputTrace trace;
    // The leading :: is needed to reach the free function, as the plain name would find this
    // method. Any result other than opened becomes false.
    return ::openCheckedPorts(checked, inputChoice, outputChoice, trace) == CheckedPortsOpen::opened;
}

void ProcessSessionServices::startUpdate(std::shared_ptr<const SystemFileImage> image, bool skipVersionCheck)
{
    auto* processor = UpdateProcessor::getInstance();
    // The image and the version check setting are handed over before the start, so that the update
    // begins with this run's values.
    processor->setSystemImage(std::move(image));
    processor->setSkipVersionCheck(skipVersionCheck);
    processor->startUpdate();
}

void ProcessSessionServices::closePorts()
{
    MidiManager::getInstance()->closePorts();
}

bool ProcessSessionServices::hasSucceeded() const
{
    return UpdateProcessor::getInstance()->hasSucceeded();
}

UpdateResult ProcessSessionServices::getResult() const
{
    return UpdateProcessor::getInstance()->getResult();
}

int ProcessSessionServices::getProgress() const
{
    return UpdateProcessor::getInstance()->getProgress();
}

juce::String ProcessSessionServices::getLogFailure() const
{
    const auto* log = RunLog::getCurrent();
    // With no current log the text is empty, so a missing log is not reported as a failure.
    return log != nullptr ? log->getFailure() : juce::String();
}

juce::String ProcessSessionServices::getLogFailedPath() const
{
    const auto* log = RunLog::getCurrent();
    return log != nullptr ? log->getFailedPath() : juce::String();
}

bool ProcessSessionServices::hasProgressMoved() const
{
    return UpdateProcessor::getInstance()->hasProgressMoved();
}

int ProcessSessionServices::getProgressRange() const
{
    return UpdateProcessor::getInstance()->getProgressRange();
}

juce::String ProcessSessionServices::getMainText() const
{
    return UpdateProcessor::getInstance()->getMainText();
}

juce::String ProcessSessionServices::getMessageText() const
{
    return UpdateProcessor::getInstance()->getMessageText();
}

juce::String ProcessSessionServices::getReportedVersion() const
{
    return UpdateProcessor::getInstance()->getReportedVersion();
}

void ProcessSessionServices::quit()
{
    // Asks the application to quit through its own handler, which decides how to close; without an
    // application object nothing happens.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
