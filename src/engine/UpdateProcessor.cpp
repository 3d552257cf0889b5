#include "engine/UpdateProcessor.h"

#include "core/AsyncActionBroadcaster.h"
#include "engine/EngineIo.h"
#include "engine/UpdateSequence.h"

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

    setOutputTarget(this);
    allocateEngineBuffers();
    const int result = runUpdate(getSystemFile());
    releaseEngineBuffers();
    setOutputTarget(nullptr);

    updating = false;
    // A stop during the run's very first packet (2) counts as installed.
    succeeded = result == 1 || result == 2;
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
    if (startThread())
        return true;

    updating = false;
    AsyncActionBroadcaster::getInstance()->postAction(finishUpdateAction);
    return false;
}

juce::File UpdateProcessor::getSystemFile() const
{
    const juce::ScopedLock lock(valuesLock);
    return systemFile;
}

void UpdateProcessor::setSystemFile(const juce::File& file)
{
    const juce::ScopedLock lock(valuesLock);
    systemFile = file;
}

void UpdateProcessor::setSkipVersionCheck(bool skip)
{
    setUpdateOptions(skip);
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

void UpdateProcessor::setProgress(int value)
{
    {
        const juce::ScopedLock lock(valuesLock);
        progress = value;
    }
    AsyncActionBroadcaster::getInstance()->postAction(updateProgressAction);
}

void UpdateProcessor::setProgressRange(int range)
{
    {
        const juce::ScopedLock lock(valuesLock);
        progressRange = range;
    }
    AsyncActionBroadcaster::getInstance()->postAction(updateProgressRangeAction);
}

void UpdateProcessor::setMainText(const juce::String& text)
{
    {
        const juce::ScopedLock lock(valuesLock);
        mainText = text;
    }
    AsyncActionBroadcaster::getInstance()->postAction(stateStringUpdatedAction);
}

void UpdateProcessor::setMessageText(const juce::String& text)
{
    {
        const juce::ScopedLock lock(valuesLock);
        messageText = text;
    }
    AsyncActionBroadcaster::getInstance()->postAction(stateStringUpdatedAction);
}
