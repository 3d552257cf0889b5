#include "app/ApplicationEntry.h"

#include "app/DisplayCheck.h"
#include "app/MessageLoop.h"
#include "app/ZarnUpdaterApplication.h"

#include <cstdio>

int runZarnUpdaterApplication([[maybe_unused]] int argc, [[maybe_unused]] const char* argv[],
                              const char* logOwner)
{
    ZarnUpdaterApplication::setLogOwner(logOwner);
    if (!isDisplayAvailable())
    {
        std::fputs("NelSystemUpdater: no display to open the window on (is DISPLAY set?)\n", stderr);
        return 1;
    }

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
