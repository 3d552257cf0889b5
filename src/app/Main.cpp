#include "app/ApplicationEntry.h"

#include <juce_events/juce_events.h>

// The product's entry point: the framework's start-up with the program's
// application object. Command-line arguments make no difference.
JUCE_MAIN_FUNCTION
{
#if JUCE_WINDOWS
    return runZarnUpdaterApplication(0, nullptr);
#else
    return runZarnUpdaterApplication(argc, const_cast<const char**>(argv));
#endif
}
