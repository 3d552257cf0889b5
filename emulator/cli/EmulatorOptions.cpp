#include "EmulatorOptions.h"

const char* const emulatorUsage =
    "nel-device-emulator: the emulated device on virtual MIDI ports of this system.\n"
    "Runs until it gets SIGTERM or SIGINT, then writes its record and memory.\n"
    "Options (each optional):\n"
    "  --system-file PATH        make the device for this system file: its product and member\n"
    "                            identifiers, block codes, offsets and sizes\n"
    "  --record PATH             on exit write PATH.record (every message, as the device\n"
    "                            judged it) and PATH.memory.bin (the software area)\n"
    "  --port-name NAME          name of both virtual ports (default \"NEL 2ch Audio Device\")\n"
    "  --installed-version M.mm  version the device runs, for every block (default 1.00)\n"
    "  --protocol 0|1            the device's protocol code (default 0)\n"
    "  --packet-size N           bytes per packet the device asks for, 16..1024 (default 256)\n"
    "  --deferred-writing        the device writes after the transfer and reports its writing\n"
    "  --fail-at STEP            the device refuses a step of the update with \"Hardware Error\":\n"
    "                            identity, version, start or packet\n"
    "  --fail-packet N           with --fail-at packet: which packet, counted from 0 (default 0)\n"
    "  --reply-delay MS          the device waits this long before each reply but the start-up\n"
    "                            check's identity answer, 0..2000 (default 0)\n"
    "  --help                    this text\n";

namespace
{
// Every number the device sends travels in 7-bit bytes.
constexpr int maxVersionPart = 127;
constexpr int minPacketSize = 16;
constexpr int maxPacketSize = 1024;
constexpr int maxReplyDelayMs = 2000;
constexpr int maxPacketIndex = 1 << 20;

const char* const failSteps[] = {"identity", "version", "start", "packet"};

bool parseNumber(const juce::String& text, int low, int high, int& value)
{
    if (text.isEmpty() || !text.containsOnly("0123456789") || text.length() > 9)
        return false;

    value = text.getIntValue();
    return value >= low && value <= high;
}

bool parseVersion(const juce::String& text, SoftwareVersion& version)
{
    int major = 0;
    int minor = 0;
    if (!text.containsChar('.') ||
        !parseNumber(text.upToFirstOccurrenceOf(".", false, false), 0, maxVersionPart, major) ||
        !parseNumber(text.fromFirstOccurrenceOf(".", false, false), 0, maxVersionPart, minor))
        return false;

    version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    return true;
}

bool isFailStep(const juce::String& step)
{
    for (auto* name : failSteps)
        if (step == name)
            return true;
    return false;
}

bool parseValue(const juce::String& option, const juce::String& value, EmulatorOptions& options)
{
    if (option == "--system-file")
        options.systemFile = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    else if (option == "--record")
        options.recordPrefix = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    else if (option == "--port-name")
        options.portName = value;
    else if (option == "--installed-version")
        return parseVersion(value, options.installed);
    else if (option == "--protocol")
        return parseNumber(value, 0, 1, options.protocol);
    else if (option == "--packet-size")
        return parseNumber(value, minPacketSize, maxPacketSize, options.packetSize);
    else if (option == "--fail-packet")
        return parseNumber(value, 0, maxPacketIndex, options.failPacket);
    else if (option == "--reply-delay")
        return parseNumber(value, 0, maxReplyDelayMs, options.replyDelayMs);
    else if (option == "--fail-at")
    {
        options.failStep = value;
        return isFailStep(value);
    }
    else
        return false;
    return value.isNotEmpty();
}
} // namespace

bool parseEmulatorOptions(const juce::StringArray& arguments, EmulatorOptions& options, juce::String& error)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "--deferred-writing")
            options.deferredWriting = true;
        else if (option == "--help")
            options.showHelp = true;
        else if (i + 1 < arguments.size() && parseValue(option, arguments[i + 1], options))
            ++i;
        else
        {
            error = "unknown option or bad value: " + option +
                    (i + 1 < arguments.size() ? " " + arguments[i + 1] : "");
            return false;
        }
    }

    if (options.failPacket >= 0 && options.failStep != "packet")
    {
        error = "--fail-packet needs --fail-at packet";
        return false;
    }
    if (options.failStep == "packet" && options.failPacket < 0)
        options.failPacket = 0;
    return true;
}
