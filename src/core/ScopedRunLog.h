#pragma once

#include "core/RunLog.h"

/** The log of a run, current (RunLog::getCurrent()) from its opening, before
    the run's first trace line, to its end, after the last: the one shape of
    it that every program and bench takes. */
class ScopedRunLog
{
public:
    /** A new file in folder, as RunLog's own constructors make it. */
    ScopedRunLog(const juce::File& folder, const juce::String& programName);
    ScopedRunLog(const juce::File& placeGiven, const juce::String& programName, RunLog::Place place);
    ~ScopedRunLog();

    RunLog log;

    JUCE_DECLARE_NON_COPYABLE(ScopedRunLog)
};
