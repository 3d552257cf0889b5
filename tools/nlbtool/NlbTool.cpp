#include "NlbTool.h"

#include "BlockDescription.h"
#include "BlockListing.h"
#include "SystemFileCheck.h"
#include "SystemFileScan.h"
#include "systemfile/SystemFileWriter.h"

#include <memory>

namespace
{
constexpr uint64_t largestPacketSize = 0x0FFFFFFF; // a 28-bit number, the widest a device announces
constexpr uint32_t defaultPacketSize = SystemFileCheck::packetSizeCap;
constexpr uint64_t largestTrailing = 1024 * 1024;

struct Streams
{
    juce::String& output;
    juce::String& errors;
};

int usageError(Streams& streams, const juce::String& message)
{
    streams.errors << "nlbtool: " << message << " (see nlbtool --help)\n";
    return NlbTool::exitUsage;
}

juce::String blockPlace(int block, int64_t offset)
{
    return "block " + juce::String(block) + " at offset " + juce::String(offset);
}

// Opens and scans FILE; false with the error written when it cannot be read.
bool scanFile(const juce::String& path, SystemFileScan& scan, Streams& streams)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || !stream->openedOk())
    {
        streams.errors << "nlbtool: " << path << ": cannot open the file\n";
        return false;
    }
    scan = SystemFileScan::read(*stream);
    return true;
}

int runInfo(const juce::StringArray& arguments, Streams& streams)
{
    juce::String path;
    bool json = false;
    for (const auto& argument : arguments)
    {
        if (argument == "--json")
            json = true;
        else if (argument.startsWith("-") || path.isNotEmpty())
            return usageError(streams, "info: unexpected argument \"" + argument + "\"");
        else
            path = argument;
    }
    if (path.isEmpty())
        return usageError(streams, "info: FILE is missing");

    SystemFileScan scan;
    if (!scanFile(path, scan, streams))
        return NlbTool::exitUsage;
    streams.output << (json ? BlockListing::asJson(scan, path) : BlockListing::asTable(scan));
    if (!scan.failed)
        return NlbTool::exitAccepted;
    streams.errors << path << ": " << blockPlace(scan.failedBlock, scan.failedOffset) << ": " << scan.failure
                   << "\n";
    return NlbTool::exitRefused;
}

int runCheck(const juce::StringArray& arguments, Streams& streams)
{
    juce::String path;
    uint64_t packetSize = defaultPacketSize;
    int protocolCode = SystemFileCheck::anyProtocol;
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--packet-size")
        {
            if (i + 1 >= arguments.size() ||
                !BlockDescription::parseNumber(arguments[i + 1], largestPacketSize, packetSize))
                return usageError(streams, "check: --packet-size needs a number from 0 to 268435455");
            ++i;
        }
        else if (arguments[i] == "--protocol")
        {
            if (i + 1 >= arguments.size() || (arguments[i + 1] != "0" && arguments[i + 1] != "1"))
                return usageError(streams, "check: --protocol needs 0 or 1");
            protocolCode = arguments[++i].getIntValue();
        }
        else if (arguments[i].startsWith("-") || path.isNotEmpty())
        {
            return usageError(streams, "check: unexpected argument \"" + arguments[i] + "\"");
        }
        else
        {
            path = arguments[i];
        }
    }
    if (path.isEmpty())
        return usageError(streams, "check: FILE is missing");

    SystemFileScan scan;
    if (!scanFile(path, scan, streams))
        return NlbTool::exitUsage;
    const std::vector<CheckFinding> findings = SystemFileCheck::run(scan, uint32_t(packetSize), protocolCode);
    for (const auto& finding : findings)
        streams.errors << path << ": " << blockPlace(finding.block, finding.offset) << ": "
                       << (finding.refuses ? "" : "warning: ") << finding.message << "\n";
    if (SystemFileCheck::refuses(findings))
        return NlbTool::exitRefused;
    streams.output << path << ": " << juce::String(scan.blocks.size()) << " block"
                   << (scan.blocks.size() == 1 ? "" : "s") << ", accepted\n";
    return NlbTool::exitAccepted;
}

int runMake(const juce::StringArray& arguments, Streams& streams)
{
    juce::String path;
    SystemFileWriter writer;
    const juce::File base = juce::File::getCurrentWorkingDirectory();
    bool trailing = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const juce::String& argument = arguments[i];
        if (argument == "--block" || argument == "--trailing")
        {
            if (i + 1 >= arguments.size())
                return usageError(streams, "make: " + argument + " needs a value");
            const juce::String value = arguments[++i];
            if (argument == "--trailing")
            {
                uint64_t count = 0;
                if (!BlockDescription::parseNumber(value, largestTrailing, count))
                    return usageError(streams, "make: --trailing needs a byte count up to 1048576");
                writer.setTrailingBytes(std::vector<uint8_t>(size_t(count), 0));
                trailing = true;
                continue;
            }
            SystemFileBlock block;
            juce::String error;
            if (!BlockDescription::parse(value, base, block, error))
                return usageError(streams,
                                  "make: block " + juce::String(writer.getNumBlocks() + 1) + ": " + error);
            writer.addBlock(block);
        }
        else if (argument.startsWith("-") || path.isNotEmpty())
        {
            return usageError(streams, "make: unexpected argument \"" + argument + "\"");
        }
        else
        {
            path = argument;
        }
    }
    if (path.isEmpty())
        return usageError(streams, "make: OUT is missing");
    if (writer.getNumBlocks() == 0 && !trailing)
        return usageError(streams, "make: at least one --block is needed");

    juce::String error;
    if (!writer.writeToFile(base.getChildFile(path), error))
    {
        streams.errors << "nlbtool: " << path << ": " << error << "\n";
        return NlbTool::exitRefused;
    }
    return NlbTool::exitAccepted;
}
} // namespace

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
           "      N is the packet size the device announces (default 1024; the updater takes at most 1024).\n"
           "      With --protocol, whether the block's packet numbers (14 bits under protocol 0, 28 under\n"
           "      protocol 1) and, under protocol 1, its start parameter and data size fit their fields.\n"
           "  nlbtool make OUT --block KEY=VALUE,... [--block ...] [--trailing COUNT]\n"
           "      Writes a system file, one --block per block, then COUNT zero bytes when given.\n"
           "      Keys: name, block, magic (texts); blockCode, versionMajor, versionMinor, spareByte1,\n"
           "      spareByte2 (bytes); memberId (a byte or none); version (MAJOR.MINOR, e.g. 1.05);\n"
           "      productId (A, A:B or A:B:C); startParameter, spareValue, blockOffset, completionWaitMs,\n"
           "      dataSize (32-bit; dataSize only when the header must differ from the data);\n"
           "      data=FILE, fill=COUNT[:BYTE], pattern=COUNT (the block's data).\n"
           "      Numbers are decimal or 0x hexadecimal. OUT is replaced only when all was written.\n"
           "\n"
           "Exit codes: 0 the file is accepted (or written), 1 it is refused (or could not be written),\n"
           "2 a usage error or a file that cannot be opened.\n";
}

int NlbTool::run(const juce::StringArray& arguments, juce::String& output, juce::String& errors)
{
    Streams streams{output, errors};
    if (arguments.isEmpty())
        return usageError(streams, "a command is missing");
    const juce::String command = arguments[0];
    juce::StringArray rest(arguments);
    rest.remove(0);
    if (command == "--help" || command == "-h" || command == "help")
    {
        output << usage();
        return exitAccepted;
    }
    if (rest.contains("--help"))
    {
        output << usage();
        return exitAccepted;
    }
    if (command == "info")
        return runInfo(rest, streams);
    if (command == "check")
        return runCheck(rest, streams);
    if (command == "make")
        return runMake(rest, streams);
    return usageError(streams, "unknown command \"" + command + "\"");
}
