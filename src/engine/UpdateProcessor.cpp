#include "engine/UpdateProcessor.h"

#include "core/AsyncActionBroadcaster.h"
#include "core/ProcessContext.h"
#include "core/RunLog.h"
#include "engine/EngineClock.h"
#include "engine/OutcomeLog.h"
#include "engine/StandardOutputTrace.h"

UpdateProcessor::UpdateProcessor() : juce::Thread("Update Thread") {}

UpdateProcessor::~UpdateProcessor()
{
    // An update is never cut short; wait for the thread's last steps.
    stopThread(-1);
}

void UpdateProcessor::run()
{
    // Once started, an update runs to its end: the exit request is not looked at.
    updating = true;
    succeeded = false;
    progressMoved = false;

    UpdateOptions options;
    options.skipVersionCheck = skipVersionCheck.load();
    // Asked again after the update; after a restart, looked for as the check
    // chose it: the first device of the name.
    options.verify = true;
    {
        const juce::ScopedLock lock(valuesLock);
        reportedVersion.clear();
    }
    // Without the check's image there is nothing to install: as a file that
    // cannot be opened.
    askForPreciseWakeUps();
    const auto image = getSystemImage();
    const UpdateResult ended =
        image != nullptr ? runUpdate(*image, *this, options) : runUpdate(juce::File(), *this, options);
    passOnChanges();
    if (auto* log = RunLog::getCurrent())
        writeUpdateEnd(*log, ended, getMainText(), getMessageText(),
                       progressMoved ? UpdateEndShown::failedText : UpdateEndShown::lastMessageAndRetry);

    result = ended;
    updating = false;
    succeeded = hasUpdateSucceeded(ended);
    AsyncActionBroadcaster::getInstance()->postAction(finishUpdateAction);
}

bool UpdateProcessor::startUpdate()
{
    if (updating)
        return false;

    // The previous update's thread may still be leaving run() after posting
    // "FinishUpdate"; nothing is left for it to do but return.
    waitForThreadToExit(-1);

    updating = true;
    succeeded = false;
    progressMoved = false;
    result = UpdateResult::stopped;
    if (startThread())
        return true;

    updating = false;
    AsyncActionBroadcaster::getInstance()->postAction(finishUpdateAction);
    return false;
}

std::shared_ptr<const SystemFileImage> UpdateProcessor::getSystemImage() const
{
    const juce::ScopedLock lock(valuesLock);
    return systemImage;
}

void UpdateProcessor::setSystemImage(std::shared_ptr<const SystemFileImage> image)
{
    const juce::ScopedLock lock(valuesLock);
    systemImage = std::move(image);
}

void UpdateProcessor::setSkipVersionCheck(bool skip)
{
    skipVersionCheck = skip;
}

void UpdateProcessor::setTraceWriter(std::function<void(const std::string&)> writer)
{
    getProcessContext().updateTraceWriter = std::move(writer);
}

void UpdateProcessor::announce(const juce::String& action)
{
    changes.add(action);
    // The update's own outputs wait for its next wait (passOnChanges); a
    // value set from any other thread is announced at once.
    if (juce::Thread::getCurrentThread() != this)
        changes.send();
}

void UpdateProcessor::passOnChanges()
{
    changes.send();
    // The lines of the packet go out with its texts, whoever else also takes them.
    StandardOutputTrace::passOn();
}

void UpdateProcessor::writeTraceLine(const std::string& line)
{
    if (const auto& writer = getProcessContext().updateTraceWriter)
        return writer(line);
    StandardOutputTrace::write(line);
}

int UpdateProcessor::getProgress() const
{
    const juce::ScopedLock lock(valuesLock);
    return progress;
}

int UpdateProcessor::getProgressRange() const
{
    const juce::ScopedLock lock(valuesLock);
    return progressRange;
}

juce::String UpdateProcessor::getMainText() const
{
    const juce::ScopedLock lock(valuesLock);
    return mainText;
}

juce::String UpdateProcessor::getMessageText() const
{
    const juce::ScopedLock lock(valuesLock);
    return messageText;
}

juce::String UpdateProcessor::getReportedVersion() const
{
    const juce::ScopedLock lock(valuesLock);
    return reportedVersion;
}

void UpdateProcessor::setVerifiedVersion(const juce::String& block, const juce::String& version)
{
    juce::ignoreUnused(block);
    // The check showed the first block's version: so does the label after the update.
    const juce::ScopedLock lock(valuesLock);
    if (reportedVersion.isEmpty())
        reportedVersion = version;
}

void UpdateProcessor::setProgress(int value)
{
    {
        const juce::ScopedLock lock(valuesLock);
        progress = value;
    }
    if (value != 0)
        progressMoved = true;
    announce(updateProgressAction);
}

void UpdateProcessor::setProgressRange(int range)
{
    {
        const juce::ScopedLock lock(valuesLock);
        progressRange = range;
    }
    announce(updateProgressRangeAction);
}

void UpdateProcessor::setMainText(const juce::String& text)
{
    {
        const juce::ScopedLock lock(valuesLock);
        mainText = text;
    }
    announce(stateStringUpdatedAction);
}

void UpdateProcessor::setMessageText(const juce::String& text)
{
    {
        const juce::ScopedLock lock(valuesLock);
        messageText = text;
    }
    announce(stateStringUpdatedAction);
}
