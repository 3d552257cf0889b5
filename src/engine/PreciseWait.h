#pragma once

/** Waits until juce::Time::getMillisecondCounterHiRes() reaches deadline;
    returns at once when it has. The engine's pauses between packets (2 ms)
    go through here, so a wait must end within a fraction of a millisecond of
    its deadline, not on the next tick of the system's timer. */
void waitUntilPrecisePoint(double deadline);
