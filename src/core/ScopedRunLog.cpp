/*
 * Ties the current log to an object's lifetime: each constructor opens the log first, then
 * publishes its address.
 */
#include "core/ScopedRunLog.h"

ScopedRunLog::ScopedRunLog(const juce::File& folder, const juce::String& programName)
    : log(folder, programName)
{
    RunLog::setCurrent(&log);
}

ScopedRunLog::ScopedRunLog(const juce::File& placeGiven, const juce::String& programName, RunLog::Place place)
    : log(placeGiven, programName, place)
{
    RunLog::setCurrent(&log);
}

ScopedRunLog::~ScopedRunLog()
{
    // Members are destroyed after this body, so the pointer is cleared while the log still exists.
    RunLog::setCurrent(nullptr);
}
