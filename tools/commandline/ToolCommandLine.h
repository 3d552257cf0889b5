#pragma once

#include <CLI/CLI.hpp>
#include <juce_core/juce_core.h>

/** What reading a tool's command line came to. */
struct CommandLineOutcome
{
    enum class Kind
    {
        run,        ///< the options were read: the tool does its work
        help,       ///< --help: output holds the help text, exit 0
        version,    ///< --version: output holds the version line, exit 0
        usageError, ///< a wrong option or value: error holds one line with a hint, exit 2
    };

    Kind kind = Kind::run;
    juce::String output;
    juce::String error;
};

/** Exit code of every tool for a command line it cannot take. */
constexpr int commandLineUsageExit = 2;

/** The arguments after the program name, each read as UTF-8: the system
    passes them as bytes, and a path may hold spaces and any character. Every
    program of the project reads its command line through this. */
juce::StringArray getProgramArguments(int argc, const char* const argv[]);

/** Gives a tool's command line what every tool of the project has: --version
    with the project's version, and errors of one line that end with a hint
    to --help. Call it before adding options. */
void prepareToolCommandLine(CLI::App& app);

/** Reads the arguments after the program name into app. */
CommandLineOutcome parseToolCommandLine(CLI::App& app, const juce::StringArray& arguments);

/** For a tool whose only outcomes are to run or to show a text: reads the
    arguments into app, leaves the help or version text (empty to run) in
    textToShow, and on a wrong command line its one line in error. */
bool readToolOptions(CLI::App& app, const juce::StringArray& arguments, juce::String& textToShow,
                     juce::String& error);

/** Refuses an empty value of an option. */
CLI::Validator notEmpty();
