/*
 * Turns a command line into one of three commands and returns an exit code with the texts to
 * print. NlbTool::run parses the arguments into a Choices, from which runInfo, runCheck or runMake
 * takes its values. Info and check load their file through scanFile, while make builds a
 * SystemFileWriter from its block descriptions and scans nothing. Nothing is printed here: results
 * go to the caller's output string and complaints to its errors string, both reached through
 * Streams.
 */
#include "NlbTool.h"

#include "BlockDescription.h"
#include "BlockListing.h"
#include "DeviceFitCheck.h"
#include "SystemFileScan.h"
#include "ToolCommandLine.h"
#include "engine/Protocol.h"
#include "systemfile/SystemFileWriter.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace
{
// The updater sends no packet larger than this, whatever a device announces.
constexpr uint32_t defaultPacketSize = maximumPacketSize;
// 1 MiB, or 1048576 bytes, which bounds the vector runMake allocates. Its error message spells the
// number out, so change both together.
constexpr uint64_t largestTrailing = 1024 * 1024;

// Refers to the caller's two strings and owns neither, so it must not outlive the call to run.
struct Streams
{
    juce::String& output;
    juce::String& errors;
};

// Returns the exit code as well as writing the message, so that a caller can leave with a single
// return statement.
int usageError(Streams& streams, const juce::String& message)
{
    streams.errors << "nlbtool: " << message << " (see nlbtool --help)\n";
    return NlbTool::exitUsage;
}

// Shared by info and check so that both name a place alike, for example "block 2 at offset 328".
juce::String blockPlace(int block, int64_t offset)
{
    return "block " + juce::String(block) + " at offset " + juce::String(offset);
}

// Opens and scans FILE; false with the error written when it cannot be read.
bool scanFile(const juce::String& path, SystemFileScan& scan, Streams& streams)
{
    // A relative path is taken from the working directory; getChildFile uses an absolute one as it
    // stands.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    // A folder opens for reading on some systems; only its reads fail.
    if (file.isDirectory())
    {
        streams.errors << "nlbtool: " << path << ": cannot open the file: " << std::strerror(EISDIR) << "\n";
        return false;
    }
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
    {
        streams.errors << "nlbtool: " << path
                       << ": cannot open the file: " << stream->getStatus().getErrorMessage() << "\n";
        return false;
    }
    scan = SystemFileScan::read(*stream);
    return true;
}

/** What the command line chose: one command and its arguments. */
struct Choices
{
    // FILE for info and check, OUT for make. They can share the field because one run takes
    // exactly one command.
    std::string path;
    bool json = false;
    // Kept as text, so that runCheck can tell an option left out (empty, the default applies) from
    // a number and word its own error.
    std::string packetSize;
    std::string protocol;
    // One KEY=VALUE text for each --block, in command line order, which becomes the order of the
    // blocks in the file.
    std::vector<std::string> blocks;
    std::string trailing;
};

// The listing is printed even when the reader refused a header: the blocks before it still appear,
// the refusal goes to errors and the exit code is 1. A file that cannot be opened gives 2 and no
// listing.
int runInfo(const Choices& choices, Streams& streams)
{
    const juce::String path(choices.path);
    SystemFileScan scan;
    if (!scanFile(path, scan, streams))
        return NlbTool::exitUsage;
    streams.output << (choices.json ? BlockListing::asJson(scan, path) : BlockListing::asTable(scan));
    if (!scan.failed)
        return NlbTool::exitAccepted;
    streams.errors << path << ": " << blockPlace(scan.failedBlock, scan.failedOffset) << ": " << scan.failure
                   << "\n";
    return NlbTool::exitRefused;
}

// Findings go to errors, and only one that refuses changes the exit code. A file whose sole
// finding is a differing device name therefore gets its warning, then the "accepted" line and exit
// code 0.
int runCheck(const Choices& choices, Streams& streams)
{
    const juce::String path(choices.path);
    uint64_t packetSize = defaultPacketSize;
    // An empty text skips the parsing and keeps the default. The call passes only an upper limit,
    // so 0 has to be turned away separately.
    if (!choices.packetSize.empty() &&
        (!BlockDescription::parseNumber(choices.packetSize, maximumPacketSize, packetSize) ||
         packetSize == 0))
        return usageError(streams, "check: --packet-size needs a number from 1 to " +
                                       juce::String(maximumPacketSize) +
                                       ", the largest packet the updater sends");
    int protocolCode = DeviceFitCheck::anyProtocol;
    if (!choices.protocol.empty())
    {
        if (choices.protocol != "0" && choices.protocol != "1")
            return usageError(streams, "check: --protocol needs 0 or 1");
        // Only "0" and "1" get this far, so anything but "1" is protocol 0. Without the option the
        // code stays anyProtocol and number widths are not judged.
        protocolCode = choices.protocol == "1" ? 1 : 0;
    }

    SystemFileScan scan;
    if (!scanFile(path, scan, streams))
        return NlbTool::exitUsage;
    const std::vector<CheckFinding> findings = DeviceFitCheck::run(scan, uint32_t(packetSize), protocolCode);
    for (const auto& finding : findings)
        streams.errors << path << ": " << blockPlace(finding.block, finding.offset) << ": "
                       << (finding.refuses ? "" : "warning: ") << finding.message << "\n";
    if (DeviceFitCheck::refuses(findings))
        return NlbTool::exitRefused;
    streams.output << path << ": " << juce::String(scan.blocks.size()) << " block"
                   << (scan.blocks.size() == 1 ? "" : "s") << ", accepted\n";
    return NlbTool::exitAccepted;
}

// Every argument is checked before the first byte is written, so a usage error leaves an existing
// OUT as it was.
int runMake(const Choices& choices, Streams& streams)
{
    const juce::String path(choices.path);
    SystemFileWriter writer;
    const juce::File base = juce::File::getCurrentWorkingDirectory();
    for (const auto& description : choices.blocks)
    {
        // A new block each time, so that keys left out of one description take the defaults and
        // not the values of the block before.
        SystemFileBlock block;
        juce::String error;
        // The writer holds only the blocks already parsed, so its count plus one numbers the
        // failing one: with two added, the error names block 3.
        if (!BlockDescription::parse(description, base, block, error))
            return usageError(streams,
                              "make: block " + juce::String(writer.getNumBlocks() + 1) + ": " + error);
        writer.addBlock(block);
    }
    // Judged by the text and not by the count, so a --trailing of 0 still counts as given. It is
    // what lets make run without a --block.
    const bool trailing = !choices.trailing.empty();
    if (trailing)
    {
        uint64_t count = 0;
        if (!BlockDescription::parseNumber(choices.trailing, largestTrailing, count))
            return usageError(streams, "make: --trailing needs a byte count up to 1048576");
        writer.setTrailingBytes(std::vector<uint8_t>(size_t(count), 0));
    }
    if (writer.getNumBlocks() == 0 && !trailing)
        return usageError(streams, "make: at least one --block is needed");

    // Writing would replace the folder with a file.
    const juce::File destination = base.getChildFile(path);
    if (destination.isDirectory())
        return usageError(streams, "make: " + path + " is a folder; OUT must name a file");

    juce::String error;
    // The arguments were in order and only the writing failed, so this gives exit code 1 and not
    // the usage code.
    if (!writer.writeToFile(destination, error))
    {
        streams.errors << "nlbtool: " << path << ": " << error << "\n";
        return NlbTool::exitRefused;
    }
    return NlbTool::exitAccepted;
}

// Must name the same commands as the subcommands added in run. One missing here would be turned
// away as unknown before the parser saw it.
const char* const commands[] = {"info", "check", "make"};

bool isCommand(const juce::String& word)
{
    for (const char* command : commands)
        if (word == command)
            return true;
    return false;
}
} // namespace

// The packet sizes come from the constants, but the other limits are typed into the text and have
// to be kept in step by hand.
juce::String NlbTool::usage()
{
    return "Usage: nlbtool COMMAND ...\n"
           "Inspects, checks and makes system files (.nlb), judging them with the updater's own header "
           "reader.\n"
           "\n"
           "  nlbtool info FILE [--json]\n"
           "      Every block in order: its offset and every header field, as a table or as JSON.\n"
           "  nlbtool check FILE [--packet-size N] [--protocol 0|1]\n"
           "      Reports every problem the updater would stop at, each with its block and offset.\n"
           "      N is the packet size the device announces, 1 to " +
           juce::String(maximumPacketSize) + " (default " + juce::String(defaultPacketSize) +
           ", the largest the updater sends).\n"
           "      With --protocol, whether the block's packet numbers (14 bits under protocol 0, 28 under\n"
           "      protocol 1) and, under protocol 1, its start parameter and data size fit their fields.\n"
           "  nlbtool make OUT --block KEY=VALUE,... [--block ...] [--trailing COUNT]\n"
           "      Writes a system file, one --block per block, then COUNT zero bytes when given.\n"
           "      Keys: name, block, magic (texts); blockCode, versionMajor, versionMinor, spareByte1,\n"
           "      spareByte2 (bytes); memberId (a byte or none); version (MAJOR.MINOR, e.g. 1.05);\n"
           "      productId (A, A:B or A:B:C); startParameter, spareValue, blockOffset, completionWaitMs,\n"
           "      dataSize (32-bit; dataSize only when the header must differ from the data);\n"
           "      data=FILE, fill=COUNT[:BYTE], pattern=COUNT (the block's data).\n"
           "      name holds at most 16 characters, block 8, magic 16; each key once per block.\n"
           "      Numbers are decimal or 0x hexadecimal. OUT is replaced only when all was written;\n"
           "      it must not be a folder.\n"
           "\n"
           "Exit codes: 0 the file is accepted (or written), 1 it is refused (or could not be written),\n"
           "2 a usage error or a file that cannot be opened.\n"
           "\n"
           "An option's value follows it (--packet-size 256) or is joined with = (--packet-size=256).\n"
           "nlbtool --version prints the version.\n";
}

// Handles a missing command, the word help and an unknown command itself, before the parser is
// built, so these get the tool's own wording. Options in first place, such as --version, go on to
// the parser.
int NlbTool::run(const juce::StringArray& arguments, juce::String& output, juce::String& errors)
{
    Streams streams{output, errors};
    if (arguments.isEmpty())
        return usageError(streams, "a command is missing");
    // Must come before the test for unknown commands, because help is not in that list.
    if (arguments[0] == "help")
    {
        output << usage();
        return exitAccepted;
    }
    // A word that is not an option must name a command.
    if (!arguments[0].startsWith("-") && !isCommand(arguments[0]))
        return usageError(streams, "unknown command \"" + arguments[0] + "\"");

    CLI::App app{"Inspects, checks and makes system files (.nlb)", "nlbtool"};
    prepareToolCommandLine(app);
    // Exactly one command must be given. The last return of this function relies on it.
    app.require_subcommand(1);
    // The options below are bound to these fields by reference and filled during parsing, so the
    // object must stay alive until then and is read only afterwards.
    Choices choices;

    auto* info = app.add_subcommand("info", "every block in order, as a table or as JSON");
    info->add_option("FILE", choices.path, "the system file")->required();
    info->add_flag("--json", choices.json, "print JSON");

    auto* check = app.add_subcommand("check", "every problem the updater would stop at");
    check->add_option("FILE", choices.path, "the system file")->required();
    check->add_option("--packet-size", choices.packetSize, "the packet size the device announces");
    check->add_option("--protocol", choices.protocol,
                      "the device's protocol (0 or 1): also check that packet numbers fit its fields");

    auto* make = app.add_subcommand("make", "writes a system file");
    make->add_option("OUT", choices.path, "the file to write")->required();
    // An option bound to a vector would otherwise take the words after it as further values: in
    // "make --block fill=16 out.nlb" it would swallow the file name. Each --block now takes one
    // value and may be repeated.
    make->add_option("--block", choices.blocks, "one block: KEY=VALUE,...")->allow_extra_args(false);
    make->add_option("--trailing", choices.trailing, "zero bytes after the last block");

    const auto outcome = parseToolCommandLine(app, arguments);
    switch (outcome.kind)
    {
    case CommandLineOutcome::Kind::help:
        // One text describes every command, whichever asked.
        output << usage();
        return exitAccepted;
    case CommandLineOutcome::Kind::version:
        output << outcome.output;
        return exitAccepted;
    case CommandLineOutcome::Kind::usageError:
        // This text is passed on as the parser wrapper gave it, without the prefix and hint
        // usageError adds.
        errors << outcome.error;
        return exitUsage;
    case CommandLineOutcome::Kind::run:
        break;
    }

    if (info->parsed())
        return runInfo(choices, streams);
    if (check->parsed())
        return runCheck(choices, streams);
    // One command was required and the other two are ruled out, so it is make.
    return runMake(choices, streams);
}
