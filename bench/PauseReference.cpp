#include "PauseReference.h"

#include "ProcessMeter.h"
#include "engine/EngineClock.h"

PauseReference::PauseReference(uint64_t packetCount, int blockCount, uint32_t completionWaitMs)
    : juce::Thread(pauseReferenceRole), packets(packetCount), blocks(blockCount),
      completionWait(completionWaitMs)
{
}

void PauseReference::run()
{
    // The wake-up precision the update thread asks for: otherwise the
    // reference's own timer slack (50 us per pause by default) would pass for
    // time the tool saved.
    askForPreciseWakeUps();
    const double start = nowMicroseconds();
    const double cpuStart = threadCpuMicroseconds();
    const uint64_t packetsPerBlock = packets / static_cast<uint64_t>(blocks);
    for (int block = 0; block < blocks; ++block)
    {
        juce::Thread::sleep(afterStartPauseMs);
        for (uint64_t packet = 0; packet < packetsPerBlock; ++packet)
            juce::Thread::sleep(afterPacketPauseMs);
    }
    if (completionWait > 0)
        juce::Thread::sleep(static_cast<int>(completionWait));
    elapsed = nowMicroseconds() - start;
    cpu = threadCpuMicroseconds() - cpuStart;
}
