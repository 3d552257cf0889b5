/*
 * Puts together a shell command, runs it in a test's folder and gathers the files it leaves there
 * into a NelUpdateRun. The public run functions differ in how they wire the three standard
 * streams, and they all end in runCommand, which clears old results, waits for the shell and loads
 * the new ones. The folder is the shared state: two runs at once in one folder would mix their
 * files. rackMemory and rackDeviceReceived read it when called, so ask them before the next run in
 * that folder.
 */
#include "NelUpdateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace
{
// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'. Whole command lines can therefore be
// quoted again for script -c.
juce::String quoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''") + "'";
}
} // namespace

// The end is trimmed first, as the last line break would otherwise add an empty line that is no
// object. A bad line fails the test but is still added, so indexes keep matching output lines.
std::vector<juce::var> NelUpdateRun::jsonLines() const
{
    std::vector<juce::var> objects;
    for (const auto& line : juce::StringArray::fromLines(standardOutput.trimEnd()))
    {
        juce::var parsed;
        const auto result = juce::JSON::parse(line, parsed);
        EXPECT_TRUE(result.wasOk() && parsed.isObject()) << "not a JSON object: " << line;
        objects.push_back(parsed);
    }
    return objects;
}

// Parses the whole output before it searches, so a malformed line fails the test even when it
// comes after the event.
juce::var NelUpdateRun::jsonEvent(const juce::String& name) const
{
    for (const auto& object : jsonLines())
        if (object["event"].toString() == name)
            return object;

    return {};
}

int NelUpdateRun::countReceived(const juce::String& step) const
{
    int count = 0;
    // The step is the word between the first " ms " and the next space: a line "received 12 ms
    // data 5" counts for "data" only. A line without " ms " yields an empty word.
    for (const auto& line : received)
        if (line.fromFirstOccurrenceOf(" ms ", false, false).upToFirstOccurrenceOf(" ", false, false) == step)
            ++count;

    return count;
}

// The block stays empty when the file is missing, as for a rack device that received nothing and
// so wrote no report.
juce::MemoryBlock NelUpdateRun::rackMemory(const juce::String& key) const
{
    juce::MemoryBlock memory;
    folder.getChildFile("device-" + key + ".memory.bin").loadFileAsData(memory);
    return memory;
}

bool NelUpdateRun::rackDeviceReceived(const juce::String& key) const
{
    // A rack's device writes its record only once it received something.
    return folder.getChildFile("device-" + key + ".record").existsAsFile();
}

namespace
{
// The command line of one run in folder, without its standard input.
juce::String commandLine(const juce::File& folder, const juce::StringArray& deviceOptions,
                         const juce::StringArray& arguments, bool standardErrorToFile = true)
{
    // Never with a display: nelupdate needs none. A shell starts a program in
    // the background with Ctrl-C and Ctrl-\ ignored; a test that sends them starts it
    // so, and it must still hear it.
    juce::String command = "cd " + quoted(folder.getFullPathName()) +
                           " || exit 100; env -u DISPLAY --default-signal=INT,QUIT XDG_STATE_HOME=" +
                           quoted(folder.getChildFile("state").getFullPathName()) + " " +
                           quoted(NELUPDATE_EMULATED) + " --record " +
                           quoted(folder.getChildFile("device").getFullPathName());
    for (const auto& option : deviceOptions)
        command << " " << quoted(option);
    // Written even when no arguments follow: the emulated program refuses to run without it and
    // returns 100.
    command << " --";
    for (const auto& argument : arguments)
        command << " " << quoted(argument);
    // Applies to the program alone, not to the cd before it. The terminal runs leave it out so
    // that standard error reaches the terminal.
    if (standardErrorToFile)
        command << " 2>" << quoted(folder.getChildFile("stderr.txt").getFullPathName());
    return command;
}

juce::String intoStandardOutputFile(const juce::File& folder)
{
    return " >" + quoted(folder.getChildFile("stdout.txt").getFullPathName());
}

NelUpdateRun runCommand(const juce::File& folder, const juce::String& command)
{
    // A run that ends before it has a device writes no memory file, and an earlier run's would be
    // taken for its own.
    folder.getChildFile("device.memory.bin").deleteFile();
    // XDG_STATE_HOME points here, so this also removes earlier logs: a run that writes none then
    // gives an empty log.
    folder.getChildFile("state").deleteRecursively();
    // Matches the records and memories of rack devices alike; rackDeviceReceived goes by whether
    // the record exists, so an old one would give a false yes.
    for (const auto& old : folder.findChildFiles(juce::File::findFiles, false, "device-emu*"))
        old.deleteFile();

    NelUpdateRun run;
    run.folder = folder;
    const int status = std::system(command.toRawUTF8());
    // Stays -1 when the shell was ended by a signal. 100 is what the command gives when cd fails,
    // and what the emulated program returns for options it cannot use.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.standardOutput = folder.getChildFile("stdout.txt").loadFileAsString();
    run.standardError = folder.getChildFile("stderr.txt").loadFileAsString();

    for (const auto& line :
         juce::StringArray::fromLines(folder.getChildFile("device.record").loadFileAsString()))
        if (line.startsWith("received "))
            run.received.add(line);
    folder.getChildFile("device.memory.bin").loadFileAsData(run.memory);

    // Names sort by the run's start: the last is this run's.
    auto logs = folder.getChildFile("state/NelSystemUpdater/logs")
                    .findChildFiles(juce::File::findFiles, false, "*.log");
    logs.sort();
    if (!logs.isEmpty())
        run.log = logs.getLast().loadFileAsString();
    return run;
}
} // namespace

NelUpdateRun runNelUpdateEmulated(const juce::File& folder, const juce::StringArray& deviceOptions,
                                  const juce::StringArray& arguments, const juce::String& shellSuffix)
{
    // The suffix goes in unquoted, so it can hold redirections or further shell commands.
    return runCommand(folder, commandLine(folder, deviceOptions, arguments) + intoStandardOutputFile(folder) +
                                  " " +
                                  (shellSuffix.isNotEmpty() ? shellSuffix : juce::String("</dev/null")));
}

NelUpdateRun runNelUpdateEmulatedReadLate(const juce::File& folder, const juce::StringArray& deviceOptions,
                                          const juce::StringArray& arguments, int pauseSeconds)
{
    // A pipeline's status is that of its last command, here the reader, so the run's own goes
    // through this file: a 2 is written as "2" and given back by the final exit. The left group
    // keeps the pipe open until that is written, so cat cannot end before it.
    const auto status = quoted(folder.getChildFile("status.txt").getFullPathName());
    return runCommand(folder, "{ " + commandLine(folder, deviceOptions, arguments) +
                                  " </dev/null; echo $? >" + status + "; } | { sleep " +
                                  juce::String(pauseSeconds) + "; cat" + intoStandardOutputFile(folder) +
                                  "; }; exit $(cat " + status + ")");
}

NelUpdateRun runNelUpdateEmulatedOnTerminal(const juce::File& folder, const juce::StringArray& deviceOptions,
                                            const juce::StringArray& arguments, const juce::String& typed)
{
    // The text is printf's argument and not its format, so a percent sign in it is typed as it
    // stands.
    return runNelUpdateEmulatedOnTerminalTyping(folder, deviceOptions, arguments,
                                                "printf '%s\\n' " + quoted(typed));
}

NelUpdateRun runNelUpdateEmulatedOnTerminalOfWidth(const juce::File& folder,
                                                   const juce::StringArray& deviceOptions,
                                                   const juce::StringArray& arguments, int columns)
{
    // What script's terminal shows is its standard output: the run's standard error.
    return runCommand(folder, "script -qec " +
                                  quoted("stty cols " + juce::String(columns) + "; " +
                                         commandLine(folder, deviceOptions, arguments, false) +
                                         intoStandardOutputFile(folder)) +
                                  " /dev/null </dev/null >" +
                                  quoted(folder.getChildFile("stderr.txt").getFullPathName()));
}

NelUpdateRun runNelUpdateEmulatedOnTerminalTyping(const juce::File& folder,
                                                  const juce::StringArray& deviceOptions,
                                                  const juce::StringArray& arguments,
                                                  const juce::String& typist)
{
    // script gives the program a terminal of its own as standard input and
    // passes on what is typed; its own output is the terminal's echo.
    return runCommand(
        folder, "{ " + typist + "; } | script -qec " +
                    quoted(commandLine(folder, deviceOptions, arguments) + intoStandardOutputFile(folder)) +
                    " /dev/null >/dev/null");
}

NelUpdateRun runNelUpdateEmulatedOnOneTerminal(const juce::File& folder,
                                               const juce::StringArray& deviceOptions,
                                               const juce::StringArray& arguments, int columns)
{
    // Nothing goes to a file of its own: what is left of an earlier run's is not this one's.
    folder.getChildFile("stdout.txt").deleteFile();
    // With both streams on the terminal, standardOutput comes back empty and jsonLines finds
    // nothing. The -e makes script return the run's exit code.
    return runCommand(folder, "script -qec " +
                                  quoted("stty cols " + juce::String(columns) + "; " +
                                         commandLine(folder, deviceOptions, arguments, false)) +
                                  " /dev/null </dev/null >" +
                                  quoted(folder.getChildFile("stderr.txt").getFullPathName()));
}

NelUpdateRun runProductNelUpdate(const juce::File& folder, const juce::StringArray& arguments)
{
    juce::String command =
        "cd " + quoted(folder.getFullPathName()) + " || exit 100; env -u DISPLAY XDG_STATE_HOME=" +
        quoted(folder.getChildFile("state").getFullPathName()) + " " + quoted(NELUPDATE_PRODUCT);
    for (const auto& argument : arguments)
        command << " " << quoted(argument);
    // The same file names as the emulated runs use, so runCommand collects them unchanged. No
    // device record is asked for, and memory stays empty.
    command << " 2>" << quoted(folder.getChildFile("stderr.txt").getFullPathName())
            << intoStandardOutputFile(folder) << " </dev/null";
    return runCommand(folder, command);
}
