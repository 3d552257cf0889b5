#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Action names from one thread that travel to the message thread together:
    names are gathered until send(), which posts one message on the bus; every
    name added before that message is delivered goes with it. The listeners
    still get each name, in order, and read the values then, but the message
    thread wakes once for a burst of changes instead of once per name. */
class ActionBatch
{
public:
    /** Beyond this many names waiting, a name already among them is not added
        again: its listener reads the latest values anyway. */
    static constexpr int maximumWaitingNames = 4096;

    ActionBatch();

    /** Gathers the name; from any thread. */
    void add(const juce::String& name);

    /** Posts the gathered names unless nothing was gathered or a post is
        already on its way (which takes them along); never waits. */
    void send();

private:
    struct Waiting;
    // Shared with the posted message, which may be delivered after this is gone.
    std::shared_ptr<Waiting> waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ActionBatch)
};
