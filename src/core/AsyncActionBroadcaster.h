#pragma once

#include "core/Singleton.h"

#include <juce_events/juce_events.h>

#include <functional>

/** The names of the four actions that the update thread posts. An action is
    exactly one of these names: no prefix, no separator, no value. */
extern const juce::String finishUpdateAction;        // "FinishUpdate"
extern const juce::String updateProgressAction;      // "UpdateProgress"
extern const juce::String updateProgressRangeAction; // "UpdateProgressRange"
extern const juce::String stateStringUpdatedAction;  // "StateStringUpdated"

/** The action bus: a name posted from any thread is relayed to the registered
    action listeners on the message thread. Only the name travels; its values
    stay with the poster, which stores them before it posts. */
class AsyncActionBroadcaster : public Singleton<AsyncActionBroadcaster>,
                               public juce::ActionBroadcaster,
                               public juce::MessageListener,
                               public juce::DeletedAtShutdown
{
public:
    class StringMessage : public juce::Message
    {
    public:
        explicit StringMessage(const juce::String& textToSend) : text(textToSend) {}
        ~StringMessage() override = default;

        juce::String text;
    };

    AsyncActionBroadcaster() = default;
    ~AsyncActionBroadcaster() override = default;

    /** Posts the name to the message thread; never waits and reports nothing.
        After the application has begun to quit the framework drops it. */
    void postAction(const juce::String& action);

    /** Posts one message; on the message thread it calls takeNames and relays
        each name it returns, in order, as postAction's would be (ActionBatch). */
    void postBatch(std::function<juce::StringArray()> takeNames);

    void handleMessage(const juce::Message& message) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AsyncActionBroadcaster)
};
