#include "support/CaseContext.h"

#include <gmock/gmock.h>
#include <juce_events/juce_events.h>

// Every test binary runs with JUCE's message manager on the main thread, as
// the application does.
int main(int argc, char** argv)
{
    // JUCE installs its X error handler only for an application process; an
    // application factory that makes no application is enough for that.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    testing::InitGoogleMock(&argc, argv);
    // Several cases run in one process: each starts with a context of its own.
    testing::UnitTest::GetInstance()->listeners().Append(new CaseContextListener());

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
