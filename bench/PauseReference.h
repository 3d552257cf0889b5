#pragma once

#include "engine/ProtocolTimeLimits.h"

#include <juce_core/juce_core.h>

/** Sleeps the pauses an update must make, the way the sequence sleeps them:
    20 ms after each block's start, 2 ms after each packet, then the
    completion wait. Run beside an update, it measures the update's limit
    under the same load. */
class PauseReference : public juce::Thread
{
public:
    PauseReference(uint64_t packetCount, int blockCount, uint32_t completionWaitMs);

    void run() override;

    /** Wall time of the pauses, once the thread has ended. */
    double getMicroseconds() const { return elapsed; }
    /** What the pauses add up to on paper, with no lateness at all. */
    double getNominalMicroseconds() const
    {
        return 1000.0 * (double(packets) * afterPacketPauseMs + double(blocks) * afterStartPauseMs +
                         double(completionWait));
    }
    /** Its own processor time, once the thread has ended. */
    double getCpuMicroseconds() const { return cpu; }

private:
    uint64_t packets;
    int blocks;
    uint32_t completionWait;
    double elapsed = 0.0;
    double cpu = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PauseReference)
};
