/*
 * Turns nelupdate's arguments into a request, and a request back into arguments, from one set of
 * CLI11 definitions. addCommands builds the commands on a CLI::App while Definition records,
 * beside each option, how a request's value of it is read. Parsing runs that app over the
 * arguments, and its callbacks fill the request the Definition refers to. Writing builds the same
 * app around a throwaway request, parses nothing, and walks the recorded options instead. An
 * option added to a command without such a record would still be read but would be missing from a
 * child's command line.
 */
#include "NelUpdateCommandLine.h"

#include "NelUpdateExit.h"
#include "ToolCommandLine.h"

#include "core/Version.h"
#include "engine/DeviceCheck.h"
#include "engine/DeviceDialogue.h"

#include <functional>
#include <map>
#include <optional>

namespace
{
const char* const description =
    "nelupdate: installs a system file into the device over MIDI without a window, with the\n"
    "same start-up check and the same update as NelSystemUpdater.";

// Forms the first part of the app's footer, ahead of the exit code table, and so comes near the
// end of what --help prints.
const char* const streamsNote =
    "Streams:\n"
    "  Standard output carries the updater's trace, line for line as the window's; the\n"
    "  progress (on a terminal one redrawn line, otherwise plain lines), the texts and the\n"
    "  question go to standard error. When both are the same terminal, the trace stays in\n"
    "  the run's log and off the terminal, where it would break the progress line; with\n"
    "  --trace it is shown there too, the progress line cleared before each trace line and\n"
    "  drawn again after it. Piped or redirected, standard output carries the trace as ever.\n"
    "\n"
    "  With --json standard output carries one JSON object per line (check, progress,\n"
    "  mainText, messageText, result) and the trace goes to standard error. check names the\n"
    "  file taken and, in \"passedBy\", the other *.nlb beside it; progress names the block\n"
    "  (\"block\" of \"blocks\"); result says how the run ended in \"outcome\" (for check the\n"
    "  verdict's word, \"updateOffered\" among them), why in \"reason\" (the system file's\n"
    "  refusal with its block and offset, the device's words) and where the run's log is in\n"
    "  \"log\". Without --json the reason is the \"Reason:\" line and the log's path the\n"
    "  last line (\"Log: ...\").\n"
    "\n"
    "  install --all runs one nelupdate per device with --json and passes each line on with\n"
    "  a \"device\" field, then a \"summary\" line; without --json it ends with a table, each\n"
    "  failed device with its reason and its log. Its exit code is 0 when every device has\n"
    "  the file's version, else the first failing device's.\n"
    "\n"
    "  Ctrl-C is refused while an update runs: an interrupted update can leave the device\n"
    "  unusable. Before or after the update it ends the program at once.\n";

// The text starts at column 24: two spaces, a name padded to 20, two more. Padding never cuts, so
// a longer name stays whole and only pushes its own text to the right.
juce::String describeEntry(const juce::String& name, const juce::String& text)
{
    return "  " + name.paddedRight(' ', 20) + "  " + text + "\n";
}

/** One option as a manual lists it: its names and value, and what it excludes. */
juce::String describeOption(const CLI::Option& option)
{
    // Asks for all names at once, so the --yes flag gives "-y,--yes". The positional is shown
    // without its value's type, since FILE already says what to put there.
    juce::String names = option.get_name(true, true);
    if (!option.get_positional() && option.get_type_size() != 0)
        names << " " << option.get_type_name();
    names = names.replace(",", ", ");

    juce::String text = option.get_description();
    juce::StringArray excluded;
    // CLI11 records an exclusion on both options, so --device and --log each say "(not with
    // --all)" although only --all declares it, and --all says "(not with --device or --log)".
    for (const auto* other : option.get_excludes())
        excluded.add(other->get_name());
    // The set is in no stable order: the text is.
    excluded.sort(false);
    if (!excluded.isEmpty())
        text << " (not with " << excluded.joinIntoString(" or ") << ")";

    return describeEntry(names, text);
}

/** nelupdate --help: every command, then each command's options in a section
    of its own, then the streams and the exit codes. The manual page is made
    from it, so it holds all that nelupdate takes. */
juce::String describeEveryCommand(const CLI::App& app)
{
    // The filter is needed: without one, get_subcommands returns only the commands found by a
    // parse, not those defined.
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    juce::String text;
    text << app.get_description() << "\n\nUsage: nelupdate COMMAND [FILE] [OPTIONS]\n\nCommands:\n";
    for (const auto* command : commands)
        text << describeEntry(command->get_name(), command->get_description());

    for (const auto* command : commands)
    {
        text << "\nOptions of " << command->get_name() << ":\n";
        // Each command has a help option of its own; it is skipped here because the section for
        // every command names it once.
        for (const auto* option : command->get_options())
            if (option != command->get_help_ptr())
                text << describeOption(*option);
    }
    text << "\nOptions of every command:\n"
         << describeEntry("-h, --help", "this text; after a command, that command's options alone")
         << describeEntry("--version",
                          juce::String("print \"nelupdate ") + getVersionString() + "\" and exit");
    text << "\n" << app.get_footer() << "\n";
    return text;
}

/** The command line as it is defined: the request a parse fills, and for
    each option how a request's value of it is written again, so that nelupdate
    can write the command line of a child of its own from the very options it
    reads. */
struct Definition
{
    /** The option's value in a request as one argument; none when the request
        leaves it out (a flag's argument is its name alone: empty). */
    using ValueOf = std::function<std::optional<juce::String>(const NelUpdateRequest&)>;

    // Filled by the callbacks while the app parses, so it must live at least as long as the parse.
    NelUpdateRequest& request;
    // An option without an entry here, such as CLI11's own help option, is passed over when a
    // command line is written.
    std::map<const CLI::Option*, ValueOf> values;
    // Ordered by address, which does no harm: the writer looks for the one entry whose kind
    // matches.
    std::map<const CLI::App*, NelUpdateRequest::Command> commands;

    // Hands the option back so that the caller can go on configuring it, as install does with
    // excludes.
    CLI::Option* written(CLI::Option* option, ValueOf valueOf)
    {
        values[option] = std::move(valueOf);
        return option;
    }

    // CLI11 writes straight into the request's field, whose present value is the default. For
    // writing, a set flag yields an empty string, which puts down the name with no argument, and
    // an unset one yields nothing.
    CLI::Option* flag(CLI::App& command, const std::string& names, bool NelUpdateRequest::*field,
                      const std::string& text)
    {
        return written(command.add_flag(names, request.*field, text), [field](const NelUpdateRequest& given)
                       { return given.*field ? std::optional<juce::String>(juce::String()) : std::nullopt; });
    }

    CLI::App* command(CLI::App& app, const std::string& name, const std::string& text,
                      NelUpdateRequest::Command kind)
    {
        auto* added = app.add_subcommand(name, text);
        // Runs only when the parse meets this command. It keeps a pointer to this Definition,
        // which therefore must not move or go away before the parse is over.
        added->callback([this, kind] { request.command = kind; });
        commands[added] = kind;
        return added;
    }
};

// A default File stands for "not given". The full path is used so that a child finds the same file
// whatever its working directory is.
std::optional<juce::String> pathOf(const juce::File& file)
{
    return file != juce::File() ? std::optional<juce::String>(file.getFullPathName()) : std::nullopt;
}

// Empty stands for "not given", so the option is then left out altogether rather than written with
// an empty argument.
std::optional<juce::String> textOf(const juce::String& text)
{
    return text.isNotEmpty() ? std::optional<juce::String>(text) : std::nullopt;
}

// A name without dashes makes this a positional for CLI11. A relative path is resolved against the
// working directory at parse time, while an absolute one is taken as it is. Commands add it before
// their other options, which also puts it first when the line is written again.
void addFile(CLI::App& command, Definition& definition)
{
    auto& request = definition.request;
    definition.written(
        command
            .add_option_function<std::string>(
                "FILE",
                [&request](const std::string& path)
                { request.file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)); },
                "the system file (default: the first *.nlb beside this program)")
            ->check(notEmpty()),
        [](const NelUpdateRequest& given) { return pathOf(given.file); });
}

// The default text is not set here but by parseNelUpdateCommandLine before the parse; the callback
// only replaces it. A request read from a line without --port therefore still carries the default,
// and writing that request names it explicitly unless it is empty.
void addPortAndJson(CLI::App& command, Definition& definition)
{
    auto& request = definition.request;
    definition.written(
        command
            .add_option_function<std::string>(
                "--port", [&request](const std::string& text) { request.portText = juce::String(text); },
                std::string("use the ports whose names contain TEXT (default \"") + devicePortName + "\")")
            ->type_name("TEXT")
            ->check(notEmpty()),
        [](const NelUpdateRequest& given) { return textOf(given.portText); });
    definition.flag(command, "--json", &NelUpdateRequest::json,
                    "one JSON object per line on standard output");
}

// Returns the option so that install can rule it out together with --all; check has no use for the
// result.
CLI::Option* addLog(CLI::App& command, Definition& definition)
{
    auto& request = definition.request;
    return definition.written(
        command
            .add_option_function<std::string>(
                "--log",
                [&request](const std::string& path) {
                    request.logFile =
                        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
                },
                "write the run's log to FILE (replacing it) instead of a new file in the log folder")
            ->type_name("FILE")
            ->check(notEmpty()),
        [](const NelUpdateRequest& given) { return pathOf(given.logFile); });
}

// Keeps the key as typed: whether a listed device has it is not looked up during the parse.
CLI::Option* addDevice(CLI::App& command, Definition& definition)
{
    auto& request = definition.request;
    return definition.written(
        command
            .add_option_function<std::string>(
                "--device", [&request](const std::string& key) { request.deviceKey = juce::String(key); },
                "that device alone, by the key nelupdate ports lists")
            ->type_name("KEY")
            ->check(notEmpty()),
        [](const NelUpdateRequest& given) { return textOf(given.deviceKey); });
}

void addTrace(CLI::App& command, Definition& definition)
{
    definition.flag(command, "--trace", &NelUpdateRequest::trace,
                    "show the trace on the terminal too (without it, when standard output and standard "
                    "error are one terminal, the trace stays in the log: it would break the progress line)");
}

// Shared by parsing and writing, which is what keeps the two in step. The order of the calls below
// is the order of the help text and of the written arguments. The callbacks hold references into
// the definition, so it has to outlast any parse of the app.
void addCommands(CLI::App& app, Definition& definition)
{
    using Command = NelUpdateRequest::Command;
    // At most one; none is refused after the parse, so that an unknown word
    // or option is named before the missing subcommand is.
    app.require_subcommand(0, 1);

    auto* ports = definition.command(app, "ports",
                                     "list the devices with their keys, and the MIDI inputs and "
                                     "outputs with their device numbers; * marks those the updater "
                                     "would choose",
                                     Command::ports);
    addPortAndJson(*ports, definition);

    auto* check = definition.command(
        app, "check", "run the start-up check: the target, the current and the latest version, the verdict",
        Command::check);
    addFile(*check, definition);
    addPortAndJson(*check, definition);
    addDevice(*check, definition);
    addLog(*check, definition);
    addTrace(*check, definition);

    auto* install =
        definition.command(app, "install", "run the start-up check, then the update", Command::install);
    addFile(*install, definition);
    addPortAndJson(*install, definition);
    auto* device = addDevice(*install, definition);
    auto* log = addLog(*install, definition);
    // A key names one device and a log file is replaced by the run that writes it, so neither goes
    // with a run over every device. The parse refuses the pair in whichever order they are typed.
    definition
        .flag(*install, "--all", &NelUpdateRequest::all,
              "every listed device at once, one nelupdate per device, then a summary")
        ->excludes(device)
        ->excludes(log);
    definition.flag(*install, "-y,--yes", &NelUpdateRequest::yes,
                    "install without asking (needed when standard input is not a terminal)");
    // The limit is shown in whole seconds; the integer division drops the rest, so 1500 ms would
    // read as 1 s.
    definition.flag(*install, "--no-verify", &NelUpdateRequest::noVerify,
                    "end at the last packet's acknowledgement: do not ask the device again which version "
                    "it runs (by default it is asked, waiting up to " +
                        std::to_string(deviceReturnLimitMs / 1000) +
                        " s for it to come back after a restart: see notTaken and unverified below)");
    addTrace(*install, definition);

    app.footer(
        juce::String(streamsNote + juce::String("\nExit codes:\n") + getExitCodeTable()).toStdString());
}
} // namespace

NelUpdateCommandLine parseNelUpdateCommandLine(const juce::StringArray& arguments)
{
    NelUpdateCommandLine result;
    // Set before the parse so that --port, when given, overrides it.
    result.request.portText = devicePortName;

    CLI::App app{description, "nelupdate"};
    prepareToolCommandLine(app);
    // Refers to result.request, so the parse below fills the result directly.
    Definition definition{result.request, {}, {}};
    addCommands(app, definition);
    // Set after the commands, which keep CLI11's own help for their --help.
    app.formatter(std::make_shared<CLI::FormatterLambda>(
        [](const CLI::App* shown, const std::string&, CLI::AppFormatMode)
        { return describeEveryCommand(*shown).toStdString(); }));

    auto outcome = parseToolCommandLine(app, arguments);
    // Called without a filter, get_subcommands gives the commands the parse met. Looking only at a
    // run outcome lets --help, --version and earlier usage errors keep their own result.
    if (outcome.kind == CommandLineOutcome::Kind::run && app.get_subcommands().empty())
    {
        outcome.kind = CommandLineOutcome::Kind::usageError;
        outcome.error =
            "nelupdate: A subcommand is required: ports, check or install (see nelupdate --help)\n";
    }
    // For run nothing needs setting: the result's kind starts as run and the callbacks have filled
    // the request.
    switch (outcome.kind)
    {
    case CommandLineOutcome::Kind::run:
        break;
    case CommandLineOutcome::Kind::help:
    case CommandLineOutcome::Kind::version:
        result.kind = NelUpdateCommandLine::Kind::textShown;
        result.text = outcome.output;
        break;
    case CommandLineOutcome::Kind::usageError:
        result.kind = NelUpdateCommandLine::Kind::usageError;
        result.error = outcome.error;
        break;
    }
    return result;
}

// An install request with file /a/x.nlb, port text Nel, key K, json and yes set becomes: install
// /a/x.nlb --port Nel --json --device K --yes. Exclusions are not checked here, so a request with
// both all and a device key gives a line that parsing refuses; all has to be cleared for a child.
juce::StringArray writeNelUpdateCommandLine(const NelUpdateRequest& request)
{
    // The definitions need a request to bind to, but nothing is parsed, so it stays untouched. The
    // values written come from the parameter.
    NelUpdateRequest unused;
    CLI::App app;
    Definition definition{unused, {}, {}};
    addCommands(app, definition);

    juce::StringArray arguments;
    for (const auto& [command, kind] : definition.commands)
    {
        if (kind != request.command)
            continue;

        arguments.add(command->get_name());
        // In the order the command defines them, FILE first.
        for (const auto* option : command->get_options())
        {
            const auto entry = definition.values.find(option);
            if (entry == definition.values.end())
                continue;
            const auto value = entry->second(request);
            if (!value.has_value())
                continue;
            // A positional is written as its value alone. For "-y,--yes", get_name gives the long
            // name, --yes.
            if (!option->get_positional())
                arguments.add(option->get_name());
            // Empty means a flag, whose name is already written; an empty argument after it would
            // be read as a positional.
            if (value->isNotEmpty())
                arguments.add(*value);
        }
    }
    return arguments;
}
