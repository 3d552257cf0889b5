/*
 * Gathers names under one lock in a state that the posted message shares. The posted flag keeps a
 * second message from being sent while one is on its way.
 */
#include "core/ActionBatch.h"

#include "core/AsyncActionBroadcaster.h"

struct ActionBatch::Waiting
{
    juce::CriticalSection lock;
    juce::StringArray names;
    bool posted = false;

    juce::StringArray take()
    {
        const juce::ScopedLock scope(lock);
        // Cleared under the same lock that empties the names, so a name added later makes the next
        // send() post again.
        posted = false;
        return std::exchange(names, {});
    }
};

ActionBatch::ActionBatch() : waiting(std::make_shared<Waiting>()) {}

void ActionBatch::add(const juce::String& name)
{
    const juce::ScopedLock scope(waiting->lock);
    if (waiting->names.size() < maximumWaitingNames || !waiting->names.contains(name))
        waiting->names.add(name);
}

void ActionBatch::send()
{
    bool post = false;
    {
        const juce::ScopedLock scope(waiting->lock);
        post = !waiting->names.isEmpty() && !std::exchange(waiting->posted, true);
    }
    if (post)
        AsyncActionBroadcaster::getInstance()->postBatch([shared = waiting] { return shared->take(); });
}
