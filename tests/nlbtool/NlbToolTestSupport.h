#pragma once

#include <juce_core/juce_core.h>

/** A temporary folder that is the working directory while a test runs, and
    nlbtool run in-process inside it. */
class NlbToolFolder
{
public:
    NlbToolFolder();
    ~NlbToolFolder();

    struct Result
    {
        int exitCode = -1;
        juce::String output;
        juce::String errors;
    };

    /** Runs one nlbtool command line, e.g. "check a.nlb --packet-size 256"
        (split at spaces; use the array form for arguments with spaces). */
    Result run(const juce::String& commandLine) const;
    Result run(const juce::StringArray& arguments) const;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
    juce::File previous;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NlbToolFolder)
};
