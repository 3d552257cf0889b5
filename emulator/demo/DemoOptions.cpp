#include "DemoOptions.h"

const char* const demoUsage =
    "NelSystemUpdaterDemo: the updater with an emulated device and a generated system file.\n"
    "Options (each optional):\n"
    "  --installed-version M.mm  version the device runs (default 1.00)\n"
    "  --file-version M.mm       version of the sample file (default 1.10)\n"
    "  --protocol 0|1            the device's protocol code (default 0)\n"
    "  --packet-size N           bytes per packet the device asks for, 16..1024 (default 256)\n"
    "  --deferred-writing        the device writes after the transfer and reports its writing\n"
    "  --fail-at STEP            the device refuses a step: identity, version, start or packet\n"
    "  --fail-packet N           with --fail-at packet: which packet, counted from 0 (default 0)\n"
    "  --reply-delay MS          the device waits this long before each reply, 0..2000 (default 60)\n"
    "  --blocks N                blocks in the sample file, 1..8 (default 3)\n"
    "  --block-size N            data bytes per block, a multiple of the packet size (default 8192)\n"
    "  --no-device               no port of the device is present\n"
    "  --help                    this text\n";

namespace
{
// Every number the device sends travels in 7-bit bytes.
constexpr int maxVersionPart = 127;
constexpr int minPacketSize = 16;
constexpr int maxPacketSize = 1024;
constexpr int maxReplyDelayMs = 2000;
constexpr int maxBlocks = 8;
constexpr int maxBlockSize = 1 << 20;

const char* const failSteps[] = {"identity", "version", "start", "packet"};

bool parseNumber(const juce::String& text, int low, int high, int& value)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 9)
        return false;

    value = text.getIntValue();
    return value >= low && value <= high;
}

bool parseVersion(const juce::String& text, uint8_t& major, uint8_t& minor)
{
    int majorValue = 0;
    int minorValue = 0;
    if (!parseNumber(text.upToFirstOccurrenceOf(".", false, false), 0, maxVersionPart, majorValue) ||
        !parseNumber(text.fromFirstOccurrenceOf(".", false, false), 0, maxVersionPart, minorValue))
        return false;

    major = static_cast<uint8_t>(majorValue);
    minor = static_cast<uint8_t>(minorValue);
    return true;
}

bool isFailStep(const juce::String& step)
{
    for (auto* name : failSteps)
        if (step == name)
            return true;

    return false;
}

bool parseValue(const juce::String& option, const juce::String& value, DemoOptions& options)
{
    if (option == "--installed-version")
        return parseVersion(value, options.installedMajor, options.installedMinor);
    if (option == "--file-version")
        return parseVersion(value, options.fileMajor, options.fileMinor);
    if (option == "--protocol")
        return parseNumber(value, 0, 1, options.protocol);
    if (option == "--packet-size")
        return parseNumber(value, minPacketSize, maxPacketSize, options.packetSize);
    if (option == "--fail-packet")
        return parseNumber(value, 0, maxBlockSize, options.failPacket);
    if (option == "--reply-delay")
        return parseNumber(value, 0, maxReplyDelayMs, options.replyDelayMs);
    if (option == "--blocks")
        return parseNumber(value, 1, maxBlocks, options.blocks);
    if (option == "--block-size")
        return parseNumber(value, minPacketSize, maxBlockSize, options.blockSize);
    if (option == "--fail-at")
    {
        options.failStep = value;
        return isFailStep(value);
    }
    return false;
}

bool takesValue(const juce::String& option)
{
    return option != "--deferred-writing" && option != "--no-device" && option != "--help";
}
} // namespace

bool parseDemoOptions(const juce::StringArray& arguments, DemoOptions& options, juce::String& error)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "--deferred-writing")
            options.deferredWriting = true;
        else if (option == "--no-device")
            options.withDevice = false;
        else if (option == "--help")
            options.showHelp = true;
        else if (!option.startsWith("--") || !takesValue(option) || i + 1 >= arguments.size() ||
                 !parseValue(option, arguments[i + 1], options))
        {
            error = "unknown option or bad value: " + option +
                    (i + 1 < arguments.size() ? " " + arguments[i + 1] : "");
            return false;
        }
        else
            ++i;
    }

    if (options.failStep == "packet" && options.failPacket < 0)
        options.failPacket = 0;
    if (options.blockSize % options.packetSize != 0)
    {
        error = "the block size must be a multiple of the packet size";
        return false;
    }
    return true;
}
