#pragma once

#include "midi/MidiPortBackend.h"

#include <memory>

/** Sets up the program's context (ProgramSetup, with the ports given: the
    system's when none), then runs the application through the framework's
    start-up and returns the exit code. Says so on standard error and
    returns non-zero when there is no display to open the window on. The
    run's log is current from before the framework starts to after it ends.
    logOwner names that log (its first word) and the folder of such logs:
    the demo's are its own, never among the product's. */
int runZarnUpdaterApplication(int argc, const char* argv[], const char* logOwner = "NelSystemUpdater",
                              std::unique_ptr<MidiPortBackend> ports = nullptr);
