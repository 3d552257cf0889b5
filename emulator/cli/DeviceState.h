#pragma once

#include "emulator/EmulatedDevice.h"

#include <juce_core/juce_core.h>

/** The versions an emulated device runs, kept in a file from one run of its
    program to the next, as a real device keeps what it installed when it is
    switched off: a station's second run then finds the version the first
    installed. One line per block code, "block=0xNN version=M.mm"; a block the
    file does not name runs the version the options gave. */

/** The state file of device index (1 to N) of a rack of rackSize devices:
    PATH-emuK, as the rack's keys; PATH itself for a device alone (rackSize 0). */
juce::File getDeviceStateFile(const juce::File& path, int rackSize, int index);

/** Sets the installed versions the file names, when it exists; the others
    stay. False, with the reason in error, for a file that cannot be read,
    is longer than any state, or holds a line that is no block's version. */
bool readDeviceState(const juce::File& file, DeviceBehaviour& behaviour, juce::String& error);

/** True when the device runs, for some block, another version than it
    started with: it took an update (or part of one). */
bool hasTakenUpdate(const EmulatedDevice& device, const DeviceBehaviour& started);

/** Writes every block's version the device now runs, whole or not at all. */
bool writeDeviceState(const EmulatedDevice& device, const juce::File& file, juce::String& error);
