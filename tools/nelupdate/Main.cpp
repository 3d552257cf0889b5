// nelupdate: the updater without a window, for scripts, test racks and
// machines without a desktop.

#include "InterruptGuard.h"
#include "NelUpdate.h"
#include "ToolCommandLine.h"

#include "engine/StandardOutputTrace.h"
#include "midi/MidiTrace.h"

#include <juce_events/juce_events.h>

int main(int argc, char* argv[])
{
    installInterruptGuard();

    // The message manager only, for the framework's shutdown of the MIDI
    // manager; nothing here opens a window or a display connection.
    const juce::ScopedJuceInitialiser_GUI framework;
    setMidiTraceWriter(&StandardOutputTrace::write);

    const auto arguments = getProgramArguments(argc, argv);
    const auto programFolder =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    return runNelUpdate(arguments, programFolder);
}
