#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** How the demo's emulated device behaves and what its sample file holds,
    as the demo's command line chose. */
struct DemoOptions
{
    bool showHelp = false;
    bool withDevice = true;
    uint8_t installedMajor = 1;
    uint8_t installedMinor = 0;
    uint8_t fileMajor = 1;
    uint8_t fileMinor = 10;
    int protocol = 0;
    int packetSize = 256;
    bool deferredWriting = false;
    juce::String failStep;
    int failPacket = -1;
    int replyDelayMs = 60;
    int blocks = 3;
    int blockSize = 8192;
};

/** The options' descriptions, for --help and for a wrong option. */
extern const char* const demoUsage;

/** Reads the arguments after the program name. False, with the reason in
    error, for an unknown option or a value out of range. */
bool parseDemoOptions(const juce::StringArray& arguments, DemoOptions& options, juce::String& error);
