/*
 * Carries action names from any thread to the message thread and calls the registered listeners
 * there. Both kinds of post end in handleMessage(), which queues their names in due; relayDue()
 * then empties that queue one name at a time through relay(). The listener list is shared between
 * threads, so it has a lock, which is not held while a listener runs.
 */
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

void AsyncActionBroadcaster::addActionListener(juce::ActionListener* listener)
{
    const juce::ScopedLock scope(listenersLock);
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void AsyncActionBroadcaster::removeActionListener(juce::ActionListener* listener)
{
    const juce::ScopedLock scope(listenersLock);
    listeners.removeFirstMatchingValue(listener);
}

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
        due.push_back(stringMessage->text);
    else if (auto* batch = dynamic_cast<const BatchMessage*>(&message))
        for (const auto& name : batch->takeNames())
            due.push_back(name);
    relayDue();
}

void AsyncActionBroadcaster::relayDue()
{
    while (!due.empty())
    {
        // The name leaves the queue before its listeners run, so a nested message loop inside one
        // of them goes on with the next name instead of repeating this one.
        const auto name = std::move(due.front());
        due.pop_front();
        relay(name);
    }
}

void AsyncActionBroadcaster::relay(const juce::String& name)
{
    juce::Array<juce::ActionListener*> called;
    {
        const juce::ScopedLock scope(listenersLock);
        // The loop walks a copy, so a listener may add or remove listeners during its call; one
        // added meanwhile first hears the next name.
        called = listeners;
    }
    // A listener that an earlier one removed (or deleted) is not called.
    for (auto* listener : called)
    {
        bool stillListening = false;
        {
            const juce::ScopedLock scope(listenersLock);
            stillListening = listeners.contains(listener);
        }
        if (stillListening)
            listener->actionListenerCallback(name);
    }
}
