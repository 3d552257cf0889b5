#pragma once

#include "emulator/DeviceOptions.h"

#include <juce_core/juce_core.h>

/** What nel-device-emulator's command line chose: where its ports are, which
    system file its device is made for, and the device's knobs (the demo's
    device options, with the same names and ranges). */
struct EmulatorOptions
{
    /** After --help or --version: the text to print before exiting with 0. */
    juce::String textToShow;
    juce::String portName{"NEL 2ch Audio Device"};
    /** When set: serve the device on existing ports found by this text, no virtual ports. */
    juce::String attachText;
    /** The device's identifiers, block codes, offsets and sizes come from this file. */
    juce::File systemFile;
    /** Where the record and the memory go on exit: PATH.record and PATH.memory.bin. */
    juce::File recordPrefix;
    /** When set: the versions the device runs are read from this file at start
        and written there once it took an update (see DeviceState.h). */
    juce::File stateFile;

    DeviceOptions device;
};

/** The options' descriptions, for --help and for a wrong option. */
juce::String getEmulatorUsage();

/** Reads the arguments after the program name. False, with one line that
    names the reason and hints at --help in error, for an unknown option or a
    value out of range. */
bool parseEmulatorOptions(const juce::StringArray& arguments, EmulatorOptions& options, juce::String& error);
