// nelupdate: the updater without a window, for scripts, test racks and
// machines without a desktop.

#include "InterruptGuard.h"
#include "NelUpdate.h"
#include "ToolCommandLine.h"

#include "engine/ProgramSetup.h"

#include <juce_events/juce_events.h>

int main(int argc, char* argv[])
{
    // Process-wide, outside the context: signals are the process's, and each
    // thread made later inherits that they are blocked.
    installInterruptGuard();

    // The message manager only, for the framework's shutdown of the MIDI
    // manager; nothing here opens a window or a display connection.
    const juce::ScopedJuceInitialiser_GUI framework;
    const ProgramSetup setup;

    const auto arguments = getProgramArguments(argc, argv);
    const auto programFolder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    return runNelUpdate(arguments, programFolder);
}
