#pragma once

#include "emulator/DeviceOptions.h"

#include <juce_core/juce_core.h>

/** The demo's device replies at a pace a person can follow. */
constexpr int demoReplyDelayMs = 60;

/** How the demo's emulated device behaves and what its sample file holds,
    as the demo's command line chose. */
struct DemoOptions
{
    DemoOptions() { device.replyDelayMs = demoReplyDelayMs; }

    /** After --help or --version: the text to print before exiting with 0. */
    juce::String textToShow;
    bool withDevice = true;
    DeviceOptions device;
    SoftwareVersion fileVersion{1, 10};
    int blocks = 3;
    int blockSize = 8192;
};

/** The options' descriptions, for --help and for a wrong option. */
juce::String getDemoUsage();

/** Reads the arguments after the program name. False, with one line that
    names the reason and hints at --help in error, for an unknown option or a
    value out of range. */
bool parseDemoOptions(const juce::StringArray& arguments, DemoOptions& options, juce::String& error);
