#include "DemoOptions.h"
#include "DemoSetup.h"
#include "ToolCommandLine.h"
#include "app/ApplicationEntry.h"
#include "midi/MidiPortBackend.h"

#include <cstdio>

// The demo's entry point: the updater itself, with an emulated device behind
// its ports and a generated system file beside the executable, so that the
// whole tool can be watched without the device.
int main(int argc, char* argv[])
{
    const auto arguments = getProgramArguments(argc, argv);
    DemoOptions options;
    juce::String error;
    if (!parseDemoOptions(arguments, options, error))
    {
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
        return commandLineUsageExit;
    }
    if (options.textToShow.isNotEmpty())
    {
        std::fputs(options.textToShow.toRawUTF8(), stdout);
        return 0;
    }

    const auto folder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    const auto blocks = makeDemoBlocks(options);
    if (!writeDemoSystemFile(folder, blocks, error))
    {
        std::fprintf(stderr, "NelSystemUpdaterDemo: cannot write the sample file: %s\n", error.toRawUTF8());
        return 1;
    }

    auto device = std::make_shared<EmulatedDevice>(makeDemoBehaviour(options, blocks));
    // The demo's logs are its own: a demo never pushes an owner's real run out
    // of the product's logs. Its ports, and the emulated device behind them,
    // go before the framework's leak counters do.
    const int result = runZarnUpdaterApplication(argc, const_cast<const char**>(argv), "NelSystemUpdaterDemo",
                                                 makeDemoBackend(options, device));

    // What the device heard, for whoever watches the demo from outside.
    std::fprintf(stderr, "NelSystemUpdaterDemo: the emulated device received %d messages\n",
                 static_cast<int>(device->getReceived().size()));
    return result;
}
