#include "DemoOptions.h"

namespace
{
constexpr int maxBlocks = 8;
constexpr int maxBlockSize = 1 << 20;
// The smallest packet the device may ask for.
constexpr int minBlockSize = 16;

bool parseValue(const juce::String& option, const juce::String& value, DemoOptions& options)
{
    if (option == "--file-version")
        return parseOptionVersion(value, options.fileVersion);
    if (option == "--blocks")
        return parseOptionNumber(value, 1, maxBlocks, options.blocks);
    if (option == "--block-size")
        return parseOptionNumber(value, minBlockSize, maxBlockSize, options.blockSize);
    if (option == "--port-id")
    {
        options.portId = value;
        return value.isNotEmpty();
    }
    return false;
}

bool parseFlag(const juce::String& option, DemoOptions& options)
{
    if (option == "--no-device")
        options.withDevice = false;
    else if (option == "--help")
        options.showHelp = true;
    else
        return false;
    return true;
}
} // namespace

juce::String getDemoUsage()
{
    return "NelSystemUpdaterDemo: the updater with an emulated device and a generated system file.\n"
           "Options (each optional):\n" +
           getDeviceOptionsUsage(DemoOptions().device) +
           "  --file-version M.mm       version of the sample file (default 1.10)\n"
           "  --blocks N                blocks in the sample file, 1..8 (default 3)\n"
           "  --block-size N            data bytes per block, a multiple of the packet size (default 8192)\n"
           "  --no-device               no port of the device is present\n"
           "  --port-id TEXT            the device's port identifier, to share one device between two\n"
           "                            demos (default: this process's own)\n"
           "  --help                    this text\n";
}

bool parseDemoOptions(const juce::StringArray& arguments, DemoOptions& options, juce::String& error)
{
    OwnOptionReaders own;
    own.flag = [&](const juce::String& option) { return parseFlag(option, options); };
    own.value = [&](const juce::String& option, const juce::String& value)
    { return parseValue(option, value, options); };
    if (!parseDeviceCommandLine(arguments, options.device, own, error))
        return false;

    if (options.blockSize % options.device.packetSize != 0)
    {
        error = "the block size must be a multiple of the packet size";
        return false;
    }
    return true;
}
