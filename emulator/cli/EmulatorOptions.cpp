#include "EmulatorOptions.h"

namespace
{
bool parseValue(const juce::String& option, const juce::String& value, EmulatorOptions& options)
{
    if (option == "--system-file")
        options.systemFile = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    else if (option == "--record")
        options.recordPrefix = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    else if (option == "--port-name")
        options.portName = value;
    else
        return false;
    return value.isNotEmpty();
}
} // namespace

juce::String getEmulatorUsage()
{
    return "nel-device-emulator: the emulated device on virtual MIDI ports of this system.\n"
           "Runs until it gets SIGTERM or SIGINT, then writes its record and memory.\n"
           "Options (each optional):\n"
           "  --system-file PATH        make the device for this system file: its product and member\n"
           "                            identifiers, block codes, offsets and sizes\n"
           "  --record PATH             on exit write PATH.record (every message, as the device\n"
           "                            judged it) and PATH.memory.bin (the software area)\n"
           "  --port-name NAME          name of both virtual ports (default \"NEL 2ch Audio Device\")\n" +
           getDeviceOptionsUsage(EmulatorOptions().device) + "  --help                    this text\n";
}

bool parseEmulatorOptions(const juce::StringArray& arguments, EmulatorOptions& options, juce::String& error)
{
    OwnOptionReaders own;
    own.flag = [&](const juce::String& option)
    {
        if (option != "--help")
            return false;
        options.showHelp = true;
        return true;
    };
    own.value = [&](const juce::String& option, const juce::String& value)
    { return parseValue(option, value, options); };
    if (!parseDeviceCommandLine(arguments, options.device, own, error))
        return false;

    if (options.device.failPacket >= 0 && options.device.failStep != "packet")
    {
        error = "--fail-packet needs --fail-at packet";
        return false;
    }
    return true;
}
