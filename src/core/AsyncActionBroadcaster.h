#pragma once

#include "core/Singleton.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>

/** The names of the four actions that the update thread posts. An action is
    exactly one of these names: no prefix, no separator, no value. */
extern const juce::String finishUpdateAction;        // "FinishUpdate"
extern const juce::String updateProgressAction;      // "UpdateProgress"
extern const juce::String updateProgressRangeAction; // "UpdateProgressRange"
extern const juce::String stateStringUpdatedAction;  // "StateStringUpdated"

/** The action bus: a name posted from any thread is relayed to the registered
    action listeners on the message thread. Only the name travels; its values
    stay with the poster, which stores them before it posts.

    A delivered post calls the listeners at once, in the message that carried
    it: the message thread wakes once per post, not once more per name and
    listener (as relaying through juce::ActionBroadcaster would). */
class AsyncActionBroadcaster : public Singleton<AsyncActionBroadcaster>,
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

    /** From any thread; a listener added twice is called once. */
    void addActionListener(juce::ActionListener* listener);
    /** From any thread; a name not yet delivered does not reach it. */
    void removeActionListener(juce::ActionListener* listener);

    /** Posts the name to the message thread; never waits and reports nothing.
        After the application has begun to quit the framework drops it. */
    void postAction(const juce::String& action);

    /** Posts one message; on the message thread it calls takeNames and relays
        each name it returns, in order, as postAction's would be (ActionBatch). */
    void postBatch(std::function<juce::StringArray()> takeNames);

    void handleMessage(const juce::Message& message) override;

private:
    void relayDue();
    void relay(const juce::String& name);

    juce::CriticalSection listenersLock;
    juce::Array<juce::ActionListener*> listeners;
    // Names taken from delivered posts and not yet relayed; the message
    // thread's alone. A listener that runs a nested message loop relays the
    // ones before its new posts first, so the order of the posts holds.
    std::deque<juce::String> due;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AsyncActionBroadcaster)
};
