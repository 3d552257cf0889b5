#pragma once

#include <juce_core/juce_core.h>

/** What nelupdate's command line asked for. */
struct NelUpdateRequest
{
    enum class Command
    {
        ports,
        check,
        install
    };

    Command command = Command::check;
    /** The system file given; none: the first "*.nlb" beside the executable. */
    juce::File file;
    /** --log: the run's log goes to this file (replaced) instead of a new one in the log folder. */
    juce::File logFile;
    /** The text the device's port names contain. */
    juce::String portText;
    /** The key of the one listed device to use; empty: the first matching ports. */
    juce::String deviceKey;
    /** install: every listed device, each by a child process of its own. */
    bool all = false;
    bool yes = false;
    /** install: end at the last acknowledgement, without asking the device again what it runs. */
    bool noVerify = false;
    bool json = false;
    /** Show the trace on standard output even when it is the terminal the progress is drawn on. */
    bool trace = false;
};

/** How reading the command line ended. */
struct NelUpdateCommandLine
{
    enum class Kind
    {
        run,
        textShown, // --help or --version: text holds it, exit 0
        usageError // error holds one line with a hint
    };

    Kind kind = Kind::run;
    NelUpdateRequest request;
    juce::String text;
    juce::String error;
};

/** Reads the arguments after the program name. */
NelUpdateCommandLine parseNelUpdateCommandLine(const juce::StringArray& arguments);

/** The arguments (after the program name) that nelupdate reads as this
    request, written from the same definition of commands and options that
    parseNelUpdateCommandLine reads: the command, then each option the request
    sets, paths whole. What install --all starts each of its children with. */
juce::StringArray writeNelUpdateCommandLine(const NelUpdateRequest& request);
