#pragma once

#include "emulator/DeviceBehaviour.h"

#include <cstdint>
#include <vector>

/** A message the emulated device received from the tool, as it judged it. */
struct ReceivedMessage
{
    /** Arrival, on juce::Time::getMillisecondCounterHiRes. */
    double timeMs = 0.0;
    std::vector<uint8_t> bytes;
    DeviceStep step = DeviceStep::other;
    /** The packet number a data or fill packet carried; -1 for other messages. */
    int64_t packetNumber = -1;
    /** What was wrong with the message; empty when it was well formed and in order. */
    juce::String problem;
    /** The status the device answered with (0: accepted); -1 when it sent no status reply. */
    int answeredStatus = -1;
};

/** A message the emulated device sent towards the tool. */
struct SentMessage
{
    /** Delivery, on juce::Time::getMillisecondCounterHiRes. */
    double timeMs = 0.0;
    std::vector<uint8_t> bytes;
    /** An open, started input port took it; false when nobody listened. */
    bool heard = false;
};
