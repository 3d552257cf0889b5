#pragma once

#include "midi/MidiPortBackend.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The one set-up of a program's process context: made first in its main,
    before any port opens, and ended last, while the framework still runs.
    Every program of the updater routes the MIDI layer's own trace lines to
    the product's trace (with the engine's, on standard output and in the
    run's log) and talks to the ports it is given here (the system's when
    none). At its end the ports go, and an emulated device behind them,
    while the framework's leak counters still exist.

    The run's log joins the context when the run begins (ScopedRunLog):
    the window's before its device check, nelupdate's once its command line
    has named where it goes. What stays process-wide beside the context says
    why where it is kept. */
class ProgramSetup
{
public:
    explicit ProgramSetup(std::unique_ptr<MidiPortBackend> ports = nullptr);
    ~ProgramSetup();

private:
    JUCE_DECLARE_NON_COPYABLE(ProgramSetup)
};
