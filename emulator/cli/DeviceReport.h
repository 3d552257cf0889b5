#pragma once

#include "SystemFileLayout.h"

#include "emulator/EmulatedDevice.h"

/** The device's record as text: one line per message received, with its time,
    step, code, length, packet number, the status it was answered with, what was
    wrong and its bytes; then one line per message sent; then every problem and
    the installed version of each block of the layout. */
juce::String describeDeviceRecord(const EmulatedDevice& device, const SystemFileLayout& layout);

/** The longest time between a request of the step and the device's next
    message, in milliseconds; negative when no such request was answered. */
double getLongestTurnaroundMs(const EmulatedDevice& device, DeviceStep step);

/** Writes PREFIX.record and, when the layout has blocks, PREFIX.memory.bin
    (the software area from address 0 to the end of the last block). */
bool writeDeviceReport(const EmulatedDevice& device, const SystemFileLayout& layout, const juce::File& prefix,
                       juce::String& error);
