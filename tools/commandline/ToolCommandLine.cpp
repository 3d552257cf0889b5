#include "ToolCommandLine.h"

#include "core/Version.h"

#include <sstream>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

juce::StringArray getProgramArguments(int argc, const char* const argv[])
{
    juce::StringArray arguments;
#if JUCE_WINDOWS
    // Windows hands argv over in the ANSI code page, which lacks most
    // letters: the wide command line holds them all.
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.add(juce::String(juce::CharPointer_UTF16(
                reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(wide[i]))));
        LocalFree(wide);
        return arguments;
    }
#endif
    // Not juce::StringArray(argv, argc): that reads each byte as a character of its own.
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    return arguments;
}

void prepareToolCommandLine(CLI::App& app)
{
    app.set_version_flag("--version", app.get_name() + " " + getVersionString());
    app.failure_message(
        [](const CLI::App* failed, const CLI::Error& error)
        {
            // The top command's name: a subcommand's error points at the tool's help.
            const CLI::App* top = failed;
            while (top->get_parent() != nullptr)
                top = top->get_parent();
            return top->get_name() + ": " + error.what() + " (see " + top->get_name() + " --help)\n";
        });
}

CommandLineOutcome parseToolCommandLine(CLI::App& app, const juce::StringArray& arguments)
{
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;
    for (int i = arguments.size(); --i >= 0;)
        reversed.push_back(arguments[i].toStdString());

    CommandLineOutcome outcome;
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::ParseError& error)
    {
        // Help and version arrive as "errors" that end the parse with success.
        std::ostringstream out;
        std::ostringstream err;
        const bool succeeded = app.exit(error, out, err) == 0;
        if (dynamic_cast<const CLI::CallForVersion*>(&error) != nullptr)
            outcome.kind = CommandLineOutcome::Kind::version;
        else if (succeeded)
            outcome.kind = CommandLineOutcome::Kind::help;
        else
            outcome.kind = CommandLineOutcome::Kind::usageError;
        outcome.output = out.str();
        if (!succeeded)
            outcome.error = juce::String(err.str()).trimEnd() + "\n";
    }
    return outcome;
}

bool readToolOptions(CLI::App& app, const juce::StringArray& arguments, juce::String& textToShow,
                     juce::String& error)
{
    const auto outcome = parseToolCommandLine(app, arguments);
    if (outcome.kind == CommandLineOutcome::Kind::usageError)
    {
        error = outcome.error.trimEnd();
        return false;
    }
    textToShow = outcome.output;
    return true;
}

CLI::Validator notEmpty()
{
    return CLI::Validator(
        [](std::string& value) { return value.empty() ? std::string("empty") : std::string(); }, "");
}
