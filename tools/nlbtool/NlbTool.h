#pragma once

#include <juce_core/juce_core.h>

/** The nlbtool command line: info, check and make. The program's main only
    hands over its arguments and prints what comes back, so the commands can
    be run and tested in-process. */
class NlbTool
{
public:
    static constexpr int exitAccepted = 0;
    static constexpr int exitRefused = 1;
    static constexpr int exitUsage = 2;

    /** Runs one command line (without the program name); standard output and
        standard error texts are appended to output and errors. Returns the exit code. */
    static int run(const juce::StringArray& arguments, juce::String& output, juce::String& errors);

    static juce::String usage();
};
