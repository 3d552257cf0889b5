#include "app/ApplicationEntry.h"

#include "app/DisplayCheck.h"
#include "app/MessageLoop.h"
#include "app/ZarnUpdaterApplication.h"
#include "core/LogFolder.h"
#include "core/ScopedRunLog.h"
#include "engine/ProgramSetup.h"
#include "midi/MidiPortBackend.h"

#include <cstdio>

int runZarnUpdaterApplication([[maybe_unused]] int argc, [[maybe_unused]] const char* argv[],
                              const char* logOwner, std::unique_ptr<MidiPortBackend> ports)
{
    const ProgramSetup setup(std::move(ports));
    if (!isDisplayAvailable())
    {
        std::fputs("NelSystemUpdater: no display to open the window on (is DISPLAY set?)\n", stderr);
        return 1;
    }

    // Before the window: its device check is the run's first trace.
    const ScopedRunLog runLog(getLogFolder(logOwner), logOwner);
    juce::JUCEApplicationBase::createInstance = &ZarnUpdaterApplication::create;

#if JUCE_LINUX || JUCE_BSD
    // The framework's start-up, with a loop that also handles the X events
    // already read off the display's connection (see MessageLoop.h).
    return runApplicationWithMessageLoop();
#elif JUCE_WINDOWS
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main(argc, argv);
#endif
}
