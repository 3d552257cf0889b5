#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One run of nelupdate-emulated, as a script runs nelupdate: with DISPLAY
    unset, standard input from /dev/null, standard output and standard error
    kept apart. */
struct NelUpdateRun
{
    int exitCode = -1;
    juce::String standardOutput;
    juce::String standardError;
    /** What the device received, as its record gives it, one line a message. */
    juce::StringArray received;
    /** The device's software area from address 0, as it holds it at the end. */
    juce::MemoryBlock memory;
    /** The run's log file, as nelupdate left it in its log folder; empty when none was written. */
    juce::String log;

    /** The JSON objects of standard output, one per line; a line that is not
        a JSON object fails the test that asked. */
    std::vector<juce::var> jsonLines() const;

    /** The first JSON object whose "event" is the name; void when none is. */
    juce::var jsonEvent(const juce::String& name) const;

    /** Received messages of the step ("identity", "data"...). */
    int countReceived(const juce::String& step) const;

    /** With --rack: the memory of the device of the key ("emu2") as it ended,
        and whether that device was talked to at all. */
    juce::MemoryBlock rackMemory(const juce::String& key) const;
    bool rackDeviceReceived(const juce::String& key) const;

    juce::File folder;
};

/** Runs nelupdate-emulated in folder with the device's options before "--"
    and nelupdate's arguments after it; shellSuffix replaces the command
    line's "</dev/null" as it is (another input, say). */
NelUpdateRun runNelUpdateEmulated(const juce::File& folder, const juce::StringArray& deviceOptions,
                                  const juce::StringArray& arguments, const juce::String& shellSuffix = {});

/** The same with standard output read by a reader that pauses for
    pauseSeconds before it reads anything, as a terminal held or a pipe not
    yet read would. */
NelUpdateRun runNelUpdateEmulatedReadLate(const juce::File& folder, const juce::StringArray& deviceOptions,
                                          const juce::StringArray& arguments, int pauseSeconds);

/** The same with a terminal as standard input, on which typed is typed
    (followed by the line end); standard output and error stay files. */
NelUpdateRun runNelUpdateEmulatedOnTerminal(const juce::File& folder, const juce::StringArray& deviceOptions,
                                            const juce::StringArray& arguments, const juce::String& typed);

/** The same with a terminal of the given width as standard error (and
    standard input); standardError then holds what the terminal showed,
    line ends as the terminal gives them ("\r\n"). Standard output stays a file. */
NelUpdateRun runNelUpdateEmulatedOnTerminalOfWidth(const juce::File& folder,
                                                   const juce::StringArray& deviceOptions,
                                                   const juce::StringArray& arguments, int columns);

/** The same with what the shell command typist prints typed, as it prints it
    (a typist may wait for the question first). */
NelUpdateRun runNelUpdateEmulatedOnTerminalTyping(const juce::File& folder,
                                                  const juce::StringArray& deviceOptions,
                                                  const juce::StringArray& arguments,
                                                  const juce::String& typist);

/** The same with one terminal of the given width as standard output and
    standard error (and standard input), as a person runs nelupdate;
    standardError then holds what the terminal showed of both. */
NelUpdateRun runNelUpdateEmulatedOnOneTerminal(const juce::File& folder,
                                               const juce::StringArray& deviceOptions,
                                               const juce::StringArray& arguments, int columns);

/** The product's own nelupdate, on this machine's MIDI system, with its
    streams kept apart and its log folder in folder. */
NelUpdateRun runProductNelUpdate(const juce::File& folder, const juce::StringArray& arguments);
