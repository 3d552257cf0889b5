#include "core/AsyncActionBroadcaster.h"

const juce::String finishUpdateAction("FinishUpdate");
const juce::String updateProgressAction("UpdateProgress");
const juce::String updateProgressRangeAction("UpdateProgressRange");
const juce::String stateStringUpdatedAction("StateStringUpdated");

namespace
{
class BatchMessage : public juce::Message
{
public:
    explicit BatchMessage(std::function<juce::StringArray()> take) : takeNames(std::move(take)) {}

    std::function<juce::StringArray()> takeNames;
};
} // namespace

void AsyncActionBroadcaster::postAction(const juce::String& action)
{
    postMessage(new StringMessage(action));
}

void AsyncActionBroadcaster::postBatch(std::function<juce::StringArray()> takeNames)
{
    postMessage(new BatchMessage(std::move(takeNames)));
}

void AsyncActionBroadcaster::handleMessage(const juce::Message& message)
{
    // Only StringMessage and BatchMessage objects are ever posted here.
    if (auto* stringMessage = dynamic_cast<const StringMessage*>(&message))
        sendActionMessage(juce::String(stringMessage->text));
    else if (auto* batch = dynamic_cast<const BatchMessage*>(&message))
        for (const auto& name : batch->takeNames())
            sendActionMessage(name);
}
