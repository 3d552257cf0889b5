#include "core/AsyncActionBroadcaster.h"

const juce::String finishUpdateAction("FinishUpdate");
const juce::String updateProgressAction("UpdateProgress");
const juce::String updateProgressRangeAction("UpdateProgressRange");
const juce::String stateStringUpdatedAction("StateStringUpdated");

void AsyncActionBroadcaster::postAction(const juce::String& action)
{
    postMessage(new StringMessage(action));
}

void AsyncActionBroadcaster::handleMessage(const juce::Message& message)
{
    // Only StringMessage objects are ever posted here.
    if (auto* stringMessage = dynamic_cast<const StringMessage*>(&message))
        sendActionMessage(juce::String(stringMessage->text));
}
