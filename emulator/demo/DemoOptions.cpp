/*
 * Describes the demo's command line with CLI11 and reads the arguments into a DemoOptions. The
 * usage text and the parsing share addOptions, so they offer the same options. Options are bound
 * by reference to the DemoOptions passed in, which must therefore outlive the CLI::App's use, and
 * the help quotes the values it holds on registration.
 */
#include "DemoOptions.h"

#include "ToolCommandLine.h"

namespace
{
// DemoSetup.cpp indexes blockNames with the block number unchecked, so this must not exceed the
// eight names there.
constexpr int maxBlocks = 8;
constexpr int maxBlockSize = 1 << 20;
// The smallest packet the device may ask for.
constexpr int minBlockSize = 16;

void addOptions(CLI::App& app, DemoOptions& options)
{
    app.description("NelSystemUpdaterDemo: the updater with an emulated device and a generated system file.");
    addDeviceOptions(app, options.device);
    app.add_option_function<std::string>(
           "--file-version",
           [&options](const std::string& value) { parseOptionVersion(value, options.fileVersion); },
           juce::String::formatted("version of the sample file (default %d.%02d)", options.fileVersion.major,
                                   options.fileVersion.minor)
               .toStdString())
        ->type_name("M.mm")
        ->check(versionValidator());
    app.add_option(
           "--blocks", options.blocks,
           juce::String::formatted("blocks in the sample file, 1..%d (default %d)", maxBlocks, options.blocks)
               .toStdString())
        ->type_name("N")
        ->check(CLI::Range(1, maxBlocks).description(""));
    app.add_option("--block-size", options.blockSize,
                   juce::String::formatted("data bytes per block, a multiple of the packet size (default %d)",
                                           options.blockSize)
                       .toStdString())
        ->type_name("N")
        ->check(CLI::Range(minBlockSize, maxBlockSize).description(""));
    app.add_flag(
        "--no-device", [&options](std::int64_t) { options.withDevice = false; },
        "no port of the device is present");
    app.add_option(
           "--port-id", options.portId,
           "identifier of the emulated device's ports: two demos given the same one share one device, "
           "as two copies of the updater on one machine would")
        ->type_name("TEXT")
        ->check(notEmpty());
}
} // namespace

juce::String getDemoUsage()
{
    // A fresh object, so that the defaults quoted are the built-in ones and not a run's choices.
    DemoOptions defaults;
    CLI::App app{"", "NelSystemUpdaterDemo"};
    prepareToolCommandLine(app);
    addOptions(app, defaults);
    return app.help();
}

bool parseDemoOptions(const juce::StringArray& arguments, DemoOptions& options, juce::String& error)
{
    CLI::App app{"", "NelSystemUpdaterDemo"};
    prepareToolCommandLine(app);
    addOptions(app, options);
    if (!readToolOptions(app, arguments, options.textToShow, error))
        return false;

    // Options come in any order, so this waits until both sizes are known. servedUpdate divides
    // one by the other: 1000 bytes in packets of 256 would count as 3 packets and leave 232 bytes
    // over.
    if (options.blockSize % options.device.packetSize != 0)
    {
        error = "NelSystemUpdaterDemo: the block size must be a multiple of the packet size (see "
                "NelSystemUpdaterDemo --help)";
        return false;
    }
    return true;
}
